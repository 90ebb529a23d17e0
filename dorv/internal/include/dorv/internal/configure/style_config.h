// The text style table of a document: for each style key ("bold", "link",
// ...) its expand code, one byte. The document's settings hold one table,
// shared by every text state of the document.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "dorv/common/internal_string.h"

namespace dorv::internal {

struct StyleConfig {
  std::uint8_t expand = 0;
  friend bool operator==(const StyleConfig&, const StyleConfig&) = default;
};

class StyleConfigMap {
 public:
  // The seven keys of rich text: "bold", "italic" and "underline" with expand
  // code 1; "link", "highlight", "comment" and "code" with expand code 3.
  static StyleConfigMap default_rich_text_config();

  std::optional<StyleConfig> get(std::string_view key) const;
  void insert(common::InternalString key, StyleConfig config);
  std::size_t size() const { return map_.size(); }

 private:
  std::unordered_map<common::InternalString, StyleConfig, common::InternalStringHash,
                     std::equal_to<>>
      map_;
};

}  // namespace dorv::internal
