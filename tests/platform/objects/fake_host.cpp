// The test helpers' calls: "plugin|command" names and JSON text arguments.
#include "fake_host.h"

#include <gtest/gtest.h>

namespace tarnwick::platform::objects::testing {

std::expected<json::Json, std::string> Objects::call(std::string_view name, std::string_view args,
                                                     std::string_view caller) {
  auto bar = name.find('|');
  auto parsed = json::Json::parse(args);
  auto result = objects.handle(name.substr(0, bar), name.substr(bar + 1), parsed, caller);
  if (!result)
    return std::unexpected("(not handled)");
  return *result;
}

ResourceId Objects::rid(std::string_view name, std::string_view args, std::string_view caller) {
  auto result = call(name, args, caller);
  EXPECT_TRUE(result.has_value()) << name << " " << args << ": " << result.error();
  if (!result)
    return 0;
  if (result->is_object())
    return (*result)["rid"].get<ResourceId>();
  return result->get<ResourceId>();
}

}  // namespace tarnwick::platform::objects::testing
