// `Configure`: the settings of one document. Every setting is a shared cell,
// and copying a Configure shares the cells, so the copies the document, its
// change history and its state hold all see every change. Cells and defaults:
//   text_style_config  the text style table behind a reader-writer lock;
//                      the default rich-text table
//   record_timestamp   whether a commit without a timestamp takes the wall
//                      clock; false
//   merge_interval     seconds within which a local change may join the
//                      previous change of its peer; 1000
//   detached_editing   whether a document showing an older version may be
//                      edited; false
//   container_set      a set of container ids behind a mutex; empty
//   extra_flag         false
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "dorv/common/container_id.h"
#include "dorv/internal/configure/style_config.h"
#include "dorv/internal/sync/lock.h"

namespace dorv::internal {

using ContainerIdSet = std::unordered_set<common::ContainerID, common::ContainerIDHash>;

class Configure {
 public:
  // New cells with the defaults.
  Configure();

  const std::shared_ptr<sync::RwLock<StyleConfigMap>>& text_style_config() const {
    return text_style_config_;
  }
  const std::shared_ptr<std::atomic<bool>>& record_timestamp() const { return record_timestamp_; }
  const std::shared_ptr<std::atomic<std::int64_t>>& merge_interval() const {
    return merge_interval_;
  }
  const std::shared_ptr<std::atomic<bool>>& detached_editing() const { return detached_editing_; }
  const std::shared_ptr<sync::Mutex<ContainerIdSet>>& container_set() const {
    return container_set_;
  }
  const std::shared_ptr<std::atomic<bool>>& extra_flag() const { return extra_flag_; }

 private:
  std::shared_ptr<sync::RwLock<StyleConfigMap>> text_style_config_;
  std::shared_ptr<std::atomic<bool>> record_timestamp_;
  std::shared_ptr<std::atomic<std::int64_t>> merge_interval_;
  std::shared_ptr<std::atomic<bool>> detached_editing_;
  std::shared_ptr<sync::Mutex<ContainerIdSet>> container_set_;
  std::shared_ptr<std::atomic<bool>> extra_flag_;
};

}  // namespace dorv::internal
