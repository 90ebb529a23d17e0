// Strict parsing: nlohmann's parser with a callback that tracks the member
// names of every open object and flags the first repeated one.
#include "tarnwick/json/json.h"

#include <set>
#include <vector>

namespace tarnwick::json {

std::expected<Json, std::string> parse_strict(std::string_view text) {
  // One set per object still open, innermost last. Names are compared within a single object, so
  // {"a":{"a":1}} passes while {"a":1,"a":2} does not.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;

  auto track = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty())
          open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        // Testing `duplicate` first keeps the earliest repeated name for the message, since later
        // keys are no longer inserted or compared.
        if (!open_objects.empty() && duplicate.empty() &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    // Returning false would make the parser drop the value, so a repeat is just recorded here and
    // reported after parsing. A syntax error later in the text therefore takes precedence over it.
    return true;
  };

  try {
    Json value = Json::parse(text.begin(), text.end(), track, /*allow_exceptions=*/true,
                             /*ignore_comments=*/false);
    if (!duplicate.empty())
      return std::unexpected("duplicate field `" + duplicate + "`");
    return value;
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::string dump(const Json& value) {
  // An indent of -1 selects the compact form on a single line.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarnwick::json
