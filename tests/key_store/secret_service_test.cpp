// The secret store against the real Secret Service: a private session bus and
// a gnome-keyring daemon started by the test, with a login keyring unlocked
// by a password, all inside a temporary home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "shown_answer.h"
#include "tarnwick/key_store/account_index.h"
#include "tarnwick/key_store/key_store.h"
#include "tarnwick/platform/secret_service.h"
#include "tarnwick/testing/private_keyring.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::key_store {
namespace {

namespace stdfs = std::filesystem;

class KeyStoreSecretService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = std::make_unique<tarnwick::testing::TempDir>();
    root_ = temp_->path();
    ::setenv("HOME", root_.c_str(), 1);
    keyring_ = tarnwick::testing::PrivateKeyring::start(root_);
  }

  static void TearDownTestSuite() {
    use_store(nullptr);
    keyring_.reset();
    temp_.reset();
  }

  void SetUp() override {
    if (!keyring_->has_bus())
      GTEST_SKIP() << "no D-Bus session bus could be started here: " << keyring_->bus_failure();
    ASSERT_TRUE(tarnwick::testing::PrivateKeyring::service_ready())
        << "gnome-keyring-daemon did not come up on the session bus";
  }

  static inline std::unique_ptr<tarnwick::testing::TempDir> temp_;
  static inline stdfs::path root_;
  static inline std::unique_ptr<tarnwick::testing::PrivateKeyring> keyring_;
};

TEST_F(KeyStoreSecretService, StoresReadsAndDeletesItemsInTheKeyring) {
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().display();
  auto index = AccountIndex::at(root_ / "credential-accounts.json");
  auto stored = key_store_set("git:github.com", "gho_token", *index);
  ASSERT_TRUE(stored) << stored.error().display();
  ASSERT_TRUE(key_store_set("git:me@example.com", "p\u00e4ss word", *index));
  EXPECT_EQ(shown(secret("git:github.com")), "secret:gho_token");

  // A second connection sees the items: they are in the keyring, not the cache.
  auto other = platform::open_secret_service();
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(shown((*other)->read_password("Tarnwick", "git:github.com")), "secret:gho_token");
  EXPECT_EQ(shown((*other)->read_password("Tarnwick", "git:me@example.com")),
            "secret:p\u00e4ss word");
  EXPECT_EQ(shown((*other)->read_password("Other", "git:github.com")), "none");

  ASSERT_TRUE(key_store_set("git:github.com", "replaced", *index));
  EXPECT_EQ(shown((*other)->read_password("Tarnwick", "git:github.com")), "secret:replaced");

  ASSERT_TRUE(key_store_delete("git:github.com", *index));
  EXPECT_EQ(shown(secret("git:github.com")), "none");
  EXPECT_EQ(shown((*other)->read_password("Tarnwick", "git:github.com")), "none");
  EXPECT_TRUE(key_store_delete("git:never-stored", *index)) << "no item counts as success";
  EXPECT_EQ((*other)->delete_password("Tarnwick", "git:never-stored"), false);
  EXPECT_EQ(key_store_list_accounts(*index), std::vector<std::string>{"git:me@example.com"});
}

// libsecret takes C text: the store refuses a NUL rather than keep a cut
// secret, or reach the item of the account whose name is the part before it.
TEST_F(KeyStoreSecretService, TextHoldingANulIsRefused) {
  auto store = platform::open_secret_service();
  ASSERT_TRUE(store) << store.error();
  ASSERT_TRUE((*store)->write_password("Tarnwick", "git:nul.example", "kept"));
  const std::string cut_name = std::string("git:nul.example\0other", 21);
  const std::string refusal = "error:the secret service cannot keep text holding a NUL character";

  EXPECT_EQ(
      (*store)->write_password("Tarnwick", cut_name, "overwritten"),
      std::unexpected(std::string("the secret service cannot keep text holding a NUL character")));
  EXPECT_EQ(shown((*store)->read_password("Tarnwick", cut_name)), refusal);
  EXPECT_FALSE((*store)->delete_password("Tarnwick", cut_name));
  EXPECT_FALSE((*store)->write_password("Tarnwick", "git:nul.example", std::string("tok\0en", 6)));
  EXPECT_EQ(shown((*store)->read_password("Tarnwick", "git:nul.example")), "secret:kept");
  ASSERT_TRUE((*store)->delete_password("Tarnwick", "git:nul.example"));
}

}  // namespace
}  // namespace tarnwick::key_store
