// `ContainerHistoryCache`: per-container indexes of historic operations that
// some diff calculators ask for: the last write of a map key, the last move
// and set of a movable-list element as of a version (the checkout caches),
// every operation of a tree container (the importing caches), and, in a
// history that starts at a shallow root, the content of lists and texts at
// that root.
//
// The caches are built from the whole history the first time a calculator
// needs them and kept current by every change the history takes afterwards;
// until then nothing is recorded. A rolled-back import drops them, and they
// are built again on the next question, so no record of a rolled-back
// change survives. The history keeps the cache behind a mutex of its own.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/container/richtext/style.h"
#include "dorv/internal/container/richtext/text_chunk.h"
#include "dorv/internal/history_cache/map_history_cache.h"
#include "dorv/internal/history_cache/movable_list_history_cache.h"
#include "dorv/internal/history_cache/shallow_root_store.h"
#include "dorv/internal/history_cache/tree_history.h"
#include "dorv/internal/op/slice_with_id.h"
#include "dorv/internal/oplog/change_store.h"

namespace dorv::internal {

// The checkout caches: one of each for all containers of the document.
struct ForCheckout {
  MapHistoryCache map;
  MovableListHistoryCache movable_list;
};

using ImportingCaches =
    std::unordered_map<ContainerIdx, std::unique_ptr<HistoryCacheForImporting>, ContainerIdxHash>;

class ContainerHistoryCache {
 public:
  explicit ContainerHistoryCache(ChangeStore store) : store_(std::move(store)) {}

  // Records the operations of a new change in the cache groups that exist
  // (the checkout caches when `for_checkout`, the importing caches when
  // `for_importing`).
  void insert_by_new_change(const Change& change, bool for_checkout, bool for_importing);
  // The checkout caches, both groups built from the history first when
  // either is absent.
  std::expected<ForCheckout*, common::DorvError> get_checkout_index();
  // The importing caches of a tree container (made empty when it has none),
  // the group built from the history first when absent.
  std::expected<HistoryCacheForImporting*, common::DorvError> get_importing_cache(
      ContainerIdx tree);
  // Fills the cache groups just made from every change and from the
  // shallow root's states.
  std::expected<void, common::DorvError> init_cache_by_visit_all_change_slow(bool build_checkout,
                                                                             bool build_importing);
  // Drops both groups; the next question builds them again.
  void free_all();
  // The states at the shallow root, replacing any held before.
  void set_shallow_root_store(std::shared_ptr<ShallowRootStore> store);

  // Of the shallow root's list or movable list `container`: the elements
  // whose place id lies in `span` (either direction), each with its value,
  // its id and, in a movable list, its element; by counter.
  std::expected<std::vector<SliceWithId>, common::DorvError> find_list_chunks_in(
      ContainerIdx container, common::IdSpan span);
  // Of the shallow root's text: the chunks whose ids overlap `span`, text
  // cut to the overlap, anchors whole; by counter.
  std::expected<std::vector<RichtextStateChunk>, common::DorvError> find_text_chunks_in(
      ContainerIdx container, common::IdSpan span);
  // Every chunk of the shallow root's text, in document order.
  std::expected<std::vector<RichtextStateChunk>, common::DorvError>
  find_text_chunks_in_shallow_root_order(ContainerIdx container);
  // The first end anchor of the shallow root's text whose style is operation
  // `id`, with the number of entities before it less one (0 when none
  // precede it).
  std::expected<std::optional<std::pair<StyleOp, std::size_t>>, common::DorvError>
  find_text_style_end_in_shallow_root(ContainerIdx container, common::ID id);

  const ChangeStore& change_store() const { return store_; }
  bool has_checkout_caches() const { return for_checkout_.has_value(); }
  bool has_importing_caches() const { return for_importing_.has_value(); }

 private:
  void record(const Change& change, bool for_checkout, bool for_importing);
  void record_shallow_root(ContainerIdx container, const ShallowRootContent& content,
                           bool build_checkout, bool build_importing);
  std::expected<std::optional<ShallowRootContent>, common::DorvError> shallow_content(
      ContainerIdx container);

  ChangeStore store_;
  std::optional<ForCheckout> for_checkout_;
  std::optional<ImportingCaches> for_importing_;
  std::shared_ptr<ShallowRootStore> shallow_root_;
};

}  // namespace dorv::internal
