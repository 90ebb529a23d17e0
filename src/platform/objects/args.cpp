// Arguments of the object commands: their wording, and nested argument
// objects.
#include "detail/args.h"

namespace tarnwick::platform::objects::detail {
namespace {

// A static object lasts until the program ends, so the reader that Args::none opens on it cannot
// outlive it.
const json::Json& empty_object() {
  static const json::Json empty = json::Json::object();
  return empty;
}

}  // namespace

std::string ObjectTexts::not_an_object(std::string_view, const json::Json& payload) {
  if (payload.is_null())
    return {};  // no arguments at all: every member is absent
  return json::invalid_type(payload, "a map") + " of arguments";
}

std::string ObjectTexts::missing(std::string_view, std::string_view key) {
  return "invalid args `" + std::string(key) + "`: missing";
}

std::string ObjectTexts::invalid(std::string_view, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "`: " + std::string(reason);
}

// The result of open is dereferenced without a test, so callers must make sure of an object first:
// none passes an empty one, and LaterMembers::read checks is_object.
Args::Args(const json::Json& object) : reader_(*json::ObjectReader::open(object, "a map")) {}

Args Args::none() {
  return Args(empty_object());
}

// Folding null into nullptr here is what makes required report a null member as missing and
// optional answer nullopt for it.
const json::Json* Args::find(std::string_view key) const {
  const json::Json* member = reader_.find(key);
  return member != nullptr && !member->is_null() ? member : nullptr;
}

std::expected<std::optional<Args>, std::string> LaterMembers::read() const {
  TARNWICK_TRY_ASSIGN(const json::Json* member,
                      command::detail::member<ObjectTexts>(context_, key_));
  // An absent member is a success holding nullopt, distinct from the error for a wrong type.
  if (member == nullptr)
    return std::optional<Args>{};
  if (!member->is_object())
    return std::unexpected(ObjectTexts::invalid({}, key_, json::invalid_type(*member, "a map")));
  return std::optional<Args>{Args(*member)};
}

}  // namespace tarnwick::platform::objects::detail
