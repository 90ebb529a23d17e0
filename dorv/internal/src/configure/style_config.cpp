// The default text style table.
#include "dorv/internal/configure/style_config.h"

namespace dorv::internal {

StyleConfigMap StyleConfigMap::default_rich_text_config() {
  StyleConfigMap map;
  for (std::string_view key : {"bold", "italic", "underline"}) {
    map.insert(key, StyleConfig{1});
  }
  for (std::string_view key : {"link", "highlight", "comment", "code"}) {
    map.insert(key, StyleConfig{3});
  }
  return map;
}

// An unknown key gives an empty optional, so the caller chooses the fallback; a known one gives a
// copy.
std::optional<StyleConfig> StyleConfigMap::get(std::string_view key) const {
  const auto it = map_.find(key);
  if (it == map_.end()) {
    return std::nullopt;
  }
  return it->second;
}

// A key already present gets the new config, so the defaults can be overridden; a plain map insert
// would keep the old one.
void StyleConfigMap::insert(common::InternalString key, StyleConfig config) {
  map_.insert_or_assign(std::move(key), config);
}

}  // namespace dorv::internal
