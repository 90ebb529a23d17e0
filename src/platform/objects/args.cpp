// Argument objects of the object commands.
#include "detail/args.h"

namespace tarnwick::platform::objects::detail {
namespace {
const json::Json& empty_object() {
  static const json::Json empty = json::Json::object();
  return empty;
}
}  // namespace

const json::Json* Args::find(std::string_view key) const {
  if (!args_.is_object())
    return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null())
    return nullptr;
  return &*it;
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
