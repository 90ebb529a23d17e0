// The change store's log events. Warnings (a stored block that does not
// decode, a lamport search that fell back to a scan) go to the engine's
// diagnostics sink as one line: the message, then the named fields as
// "name=value" separated by spaces. Trace spans (an import, an export) go to
// the informational sink as "span {name}" with their fields, only when a sink
// takes them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "dorv/base/diagnostics.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"

namespace dorv::internal::store_log {

using Field = std::pair<std::string_view, std::string>;

inline void warn(std::string_view message, std::initializer_list<Field> fields = {}) {
  std::string line(message);
  for (const auto& [name, value] : fields) {
    line += ' ';
    line += name;
    line += '=';
    line += value;
  }
  base::diagnose(line);
}

// A block that could not be read: its id and the error.
inline void warn_block(std::string_view message, common::ID block_id,
                       const common::DorvError& err) {
  warn(message, {{"block_id", common::to_string(block_id)}, {"err", err.message()}});
}

// Enters a span: a note with the span's name and fields, when anyone
// listens.
template <class Fields>
void span(std::string_view name, Fields&& make_fields) {
  if (!base::info_enabled()) {
    return;
  }
  std::string line = "span ";
  line += name;
  for (const auto& [field, value] : make_fields()) {
    line += ' ';
    line += field;
    line += '=';
    line += value;
  }
  base::info(line);
}

}  // namespace dorv::internal::store_log
