// Which ids may name the store's files, and the name each one gets.
#include <gtest/gtest.h>

#include "tarnwick/sync/state/state_store.h"

namespace tarnwick::sync::state_store {
namespace {

TEST(SafeId, TrimsChecksAndLowerCases) {
  const struct {
    std::string_view id;
    std::optional<std::string_view> name;  // nullopt: refused as not usable
  } cases[] = {
      {" Vault-1 ", "vault-1"},   {"VAULT-1", "vault-1"},     {"a_b-C", "a_b-c"},
      {"\u3000\t0f9e\n", "0f9e"},  // Unicode white space at both ends
      {"a/b", std::nullopt},      {"a\tb", std::nullopt},     {"\u00E9", std::nullopt},
      {"..", std::nullopt},       {"a.json", std::nullopt},   {" a b ", std::nullopt},
      {"a\\b", std::nullopt},     {"\u200Bab", std::nullopt},  // a zero-width space is no white
                                                               // space
  };
  for (const auto& c : cases) {
    const auto safe = safe_id(c.id);
    if (c.name) {
      EXPECT_EQ(safe, std::string(*c.name)) << c.id;
    } else {
      EXPECT_EQ(safe, std::unexpected(SyncStateError::invalid_id(std::string(c.id) +
                                                                 " is not a usable record id")))
          << c.id;
    }
  }
}

TEST(SafeId, RequiresSomethingBesideWhiteSpace) {
  for (const std::string_view id : {"", "   ", "\t\r\n", "\u00A0\u2028"})
    EXPECT_EQ(safe_id(id), std::unexpected(SyncStateError::invalid_id("an id is required"))) << id;
}

TEST(SafeId, ErrorsCrossTheWireAsKindAndDetail) {
  EXPECT_EQ(SyncStateError::invalid_id("an id is required").to_json().dump(),
            R"({"kind":"invalidId","detail":"an id is required"})");
  EXPECT_EQ(SyncStateError::from_errno(EISDIR).to_json().dump(),
            "{\"kind\":\"io\",\"detail\":\"Is a directory (os error 21)\"}");
}

}  // namespace
}  // namespace tarnwick::sync::state_store
