// The checks of the key derivation: minimums and bounds of every setting in
// their order, salt and password lengths, and that hostile settings are
// refused before any memory is reserved.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "tarnwick/sync/crypto/crypto.h"

namespace tarnwick::sync::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t u32_max = 4294967295u;

struct Case {
  const char* name;
  KdfParams params;
  std::size_t salt_size;
  std::optional<std::string> refusal;  // invalidKey detail; none: derives
};

const Case kCases[] = {
    {"smallest settings", {8, 1, 1}, 8, std::nullopt},
    {"sixteen lanes", {128, 1, 16}, 16, std::nullopt},
    {"all zero", {0, 0, 0}, 16, "memory cost is too small"},
    {"memory below 8", {7, 1, 1}, 16, "memory cost is too small"},
    {"memory below 8 per lane", {16, 1, 4}, 16, "memory cost is too small"},
    {"memory above 1 GiB", {1048577, 1, 1}, 16, "memory cost is too large"},
    {"no passes", {8, 0, 0}, 16, "time cost is too small"},
    {"17 passes", {8, 17, 0}, 16, "time cost is too large"},
    {"no lanes", {8, 1, 0}, 7, "not enough threads"},
    {"17 lanes", {1048576, 1, 17}, 16, "too many threads"},
    {"lane product wrapping to 0", {8, 1, 536870912}, 16, "too many threads"},
    {"salt of 7 bytes", {8, 1, 1}, 7, "salt is too short"},
    {"empty salt", {8, 1, 1}, 0, "salt is too short"},
    // The 32-bit maximums, refused before anything is reserved.
    {"all at their maximum", {u32_max, u32_max, u32_max}, 16, "memory cost is too large"},
    {"memory at its maximum", {u32_max, 1, 1}, 16, "memory cost is too large"},
    {"passes at their maximum", {8, u32_max, 1}, 16, "time cost is too large"},
    {"lanes at their maximum", {1048576, 1, u32_max}, 16, "memory cost is too small"},
};

// "ok" or the refusal's kind and detail.
std::string outcome(const Case& c) {
  auto key = derive_wrapping_key("password", Bytes(c.salt_size, 0x11), c.params);
  if (key)
    return "ok";
  return std::string(SyncCryptoError::kind_name(key.error().kind())) + ": " + key.error().detail();
}

std::string expected_outcome(const Case& c) {
  return c.refusal ? "invalidKey: " + *c.refusal : "ok";
}

TEST(KeyDerivation, SettingsAreCheckedInOrder) {
  for (const Case& c : kCases)
    EXPECT_EQ(outcome(c), expected_outcome(c)) << c.name;
}

// The address space this process already has, in bytes.
std::size_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Run in a child that may map only 256 MiB more than it has: every hostile
// setting still gets its refusal (none tries to reserve what it names), and a
// derivation within the bounds that cannot get its memory fails as a value.
// Answers the number of outcomes that differ.
int wrong_outcomes_in_a_small_address_space() {
  const std::size_t limit = address_space_in_use() + (std::size_t{256} << 20);
  const rlimit address_space{limit, limit};
  if (::setrlimit(RLIMIT_AS, &address_space) != 0)
    return 100;
  int wrong = 0;
  for (const Case& c : kCases) {
    if (outcome(c) != expected_outcome(c)) {
      std::fprintf(stderr, "%s: %s\n", c.name, outcome(c).c_str());
      ++wrong;
    }
  }
  const Case too_big_here{"1 GiB under the limit", {1048576, 1, 1}, 16, std::nullopt};
  if (outcome(too_big_here) != "invalidKey: memory allocation error") {
    std::fprintf(stderr, "1 GiB: %s\n", outcome(too_big_here).c_str());
    ++wrong;
  }
  return wrong;
}

TEST(KeyDerivationDeathTest, HostileSettingsReserveNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(wrong_outcomes_in_a_small_address_space()), ::testing::ExitedWithCode(0),
              "");
}

TEST(KeyDerivation, EnvelopeLengthIsCheckedBeforeItsSettings) {
  VaultKeyEnvelope hostile{1, "argon2id", {u32_max, u32_max, u32_max}, Bytes(16), 1, Bytes(60)};
  auto opened = open_vault_key_envelope(hostile, "pw", "v");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), SyncCryptoError::invalid_key("memory cost is too large"));

  hostile.sealed_combined.resize(27);  // too short: no derivation at all
  opened = open_vault_key_envelope(hostile, "pw", "v");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), SyncCryptoError::authentication_failed());
}

}  // namespace
}  // namespace tarnwick::sync::crypto
