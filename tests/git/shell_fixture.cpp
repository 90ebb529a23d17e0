// The headless shell of the Git command tests.
#include "shell_fixture.h"

#include "git_fixture.h"

namespace tarnwick::git::testing {

void GitShellTest::SetUp() {
  auto folder = fresh_folder("app");
  tarnwick::testing::HeadlessShell::Options options;
  options.dirs = {folder / "data", folder / "cache", folder / "log"};
  auto started = tarnwick::testing::HeadlessShell::start(options);
  ASSERT_TRUE(started) << started.error();
  shell_ = std::move(*started);
}

vault::VaultRegistry& GitShellTest::registry() {
  return *shell_->states().get<vault::VaultRegistry>();
}

std::string GitShellTest::register_vault(const std::filesystem::path& root) {
  auto handle = registry().register_root(root);
  EXPECT_TRUE(handle) << handle.error().display();
  return handle ? handle->id : std::string();
}

json::Json GitShellTest::ok(std::string_view command, json::Json args) {
  auto reply = shell_->invoke(command, std::move(args));
  EXPECT_TRUE(reply.ok) << command << ": " << json::dump(reply.value);
  return reply.value;
}

json::Json GitShellTest::failure(std::string_view command, json::Json args) {
  auto reply = shell_->invoke(command, std::move(args));
  EXPECT_FALSE(reply.ok) << command << ": " << json::dump(reply.value);
  return reply.value;
}

}  // namespace tarnwick::git::testing
