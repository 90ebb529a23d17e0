// The precedence and the strict grammar of semantic versions.
#include <gtest/gtest.h>

#include "tarnwick/config/app_configuration.h"

namespace tarnwick::config {
namespace {

TEST(SemanticVersionOrder, PrecedenceFollowsSemanticVersioning) {
  // Each is lower than the next.
  const std::vector<std::string> ascending = {
      "0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",      "1.0.4-rc.1",   "1.0.4",         "1.0.5",
      "1.0.10",     "1.1.0",        "2.0.0-0",       "2.0.0",
      "10.0.0"};
  // Only neighbours are compared, so a new entry has to go in at its exact place. "1.0.0-beta.2"
  // before "1.0.0-beta.11" shows that numeric identifiers compare as numbers.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
    auto lower = parse_semantic_version(ascending[i]);
    auto higher = parse_semantic_version(ascending[i + 1]);
    // Both must have parsed before they are dereferenced below.
    ASSERT_TRUE(lower && higher);
    EXPECT_TRUE(*lower < *higher);
    EXPECT_TRUE(*higher > *lower);
  }
  // Build metadata is not part of the precedence.
  EXPECT_TRUE((*parse_semantic_version("1.0.4+linux.1") <=> *parse_semantic_version("1.0.4+2")) ==
              0);
  // Equality does look at build metadata, so two versions can be unequal while <=> calls them
  // equivalent.
  EXPECT_NE(*parse_semantic_version("1.0.4+linux.1"), *parse_semantic_version("1.0.4+2"));
  EXPECT_TRUE((*parse_semantic_version("1.0.4-rc.1+a") <=> *parse_semantic_version("1.0.4-rc.1")) ==
              0);
}

TEST(SemanticVersionOrder, MalformedVersionsAreRefused) {
  // Among the less obvious ones, "1.0.0-01" has a numeric pre-release identifier with a leading
  // zero, and "1.0.0-a..b" has an empty identifier between its dots.
  for (const char* bad :
       {"", "1", "1.0", "1.0.0.0", "v1.0.5", "01.0.0", "1.0.00", "1.0.0-", "1.0.0+", "1.0.0-01",
        "1.0.0-a..b", "1.0.0-a_b", "1.0.0+b!", "1.0.x", "-1.0.0", " 1.0.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_semantic_version(bad).has_value());
  }
}

}  // namespace
}  // namespace tarnwick::config
