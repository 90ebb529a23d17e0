// The default settings of a document.
#include "dorv/internal/configure/configure.h"

namespace dorv::internal {

// The settings sit behind shared pointers, so whoever holds a copy of a pointer sees later
// changes; each construction allocates new ones, which keeps separately constructed configurations
// independent.
Configure::Configure()
    : text_style_config_(std::make_shared<sync::RwLock<StyleConfigMap>>(
          StyleConfigMap::default_rich_text_config())),
      record_timestamp_(std::make_shared<std::atomic<bool>>(false)),
      merge_interval_(std::make_shared<std::atomic<std::int64_t>>(1000)),
      detached_editing_(std::make_shared<std::atomic<bool>>(false)),
      container_set_(std::make_shared<sync::Mutex<ContainerIdSet>>()),
      extra_flag_(std::make_shared<std::atomic<bool>>(false)) {}

}  // namespace dorv::internal
