// Argument objects of the object commands.
#include "detail/args.h"

namespace tarnwick::platform::objects::detail {
namespace {
const json::Json& empty_object() {
  static const json::Json empty = json::Json::object();
  return empty;
}
}  // namespace

Args::Args(const json::Json& object) : reader_(*json::ObjectReader::open(object, "a map")) {}

const json::Json* Args::find(std::string_view key) const {
  const json::Json* member = reader_.find(key);
  return member != nullptr && !member->is_null() ? member : nullptr;
}

std::expected<Args, std::string> Args::object(std::string_view key) const {
  const json::Json* member = find(key);
  if (member == nullptr)
    return Args(empty_object());
  if (!member->is_object())
    return std::unexpected(reason(key, json::invalid_type(*member, "a map")));
  return Args(*member);
}

std::expected<Args, std::string> open_args(const json::Json& args) {
  if (args.is_null())
    return Args(empty_object());
  if (!args.is_object())
    return std::unexpected(json::invalid_type(args, "a map") + " of arguments");
  return Args(args);
}

}  // namespace tarnwick::platform::objects::detail
