// The secret store against the real Secret Service: a private session bus and
// a gnome-keyring daemon started by the test, with a login keyring unlocked
// by a password, all inside a temporary home.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "shown_answer.h"
#include "tarnwick/key_store/account_index.h"
#include "tarnwick/key_store/key_store.h"
#include "tarnwick/platform/secret_service.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::key_store {
namespace {

namespace stdfs = std::filesystem;

// One line of a command's output.
std::string first_line(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return {};
  char buffer[512] = {};
  std::string line = std::fgets(buffer, sizeof buffer, pipe) ? buffer : "";
  ::pclose(pipe);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return line;
}

class KeyStoreSecretService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = std::make_unique<tarnwick::testing::TempDir>();
    root_ = temp_->path();
    stdfs::create_directories(root_ / "run");
    stdfs::permissions(root_ / "run", stdfs::perms::owner_all);
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::unsetenv("DISPLAY");

    // The bus prints its address and then its process id.
    std::FILE* pipe =
        ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>&1", "r");
    if (pipe == nullptr)
      return;
    char address[512] = {}, pid[64] = {};
    const bool printed =
        std::fgets(address, sizeof address, pipe) && std::fgets(pid, sizeof pid, pipe);
    ::pclose(pipe);
    if (!printed || std::string_view(address).find("unix:") != 0) {
      bus_failure_ = address;
      return;
    }
    bus_pid_ = std::atoi(pid);
    std::string bus(address);
    bus.pop_back();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    // The keyring daemon reads the login password on its standard input.
    int input[2];
    if (::pipe(input) != 0)
      return;
    keyring_pid_ = ::fork();
    if (keyring_pid_ == 0) {
      ::dup2(input[0], 0);
      ::close(input[0]);
      ::close(input[1]);
      std::freopen("/dev/null", "w", stdout);
      ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
               "--components=secrets", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(input[0]);
    (void)!::write(input[1], "test-password", 13);
    ::close(input[1]);
    for (int i = 0; i < 400 && !service_ready(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // True once the keyring daemon owns the service's name and has a default
  // collection.
  static bool service_ready() {
    if (first_line("gdbus call --session --dest org.freedesktop.DBus --object-path / --method "
                   "org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null") !=
        "(true,)")
      return false;
    return first_line(
               "gdbus call --session --dest org.freedesktop.secrets --object-path "
               "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.ReadAlias "
               "default 2>/dev/null")
               .find("/collection/") != std::string::npos;
  }

  static void TearDownTestSuite() {
    use_store(nullptr);
    if (keyring_pid_ > 0) {
      ::kill(keyring_pid_, SIGTERM);
      ::waitpid(keyring_pid_, nullptr, 0);
    }
    if (bus_pid_ > 0)
      ::kill(bus_pid_, SIGTERM);
    temp_.reset();
  }

  void SetUp() override {
    if (bus_pid_ <= 0)
      GTEST_SKIP() << "no D-Bus session bus could be started here: " << bus_failure_;
    ASSERT_TRUE(service_ready()) << "gnome-keyring-daemon did not come up on the session bus";
  }

  static inline std::unique_ptr<tarnwick::testing::TempDir> temp_;
  static inline stdfs::path root_;
  static inline int bus_pid_ = 0;
  static inline pid_t keyring_pid_ = 0;
  static inline std::string bus_failure_;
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
