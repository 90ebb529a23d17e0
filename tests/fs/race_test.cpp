// The vault file commands against an attacker: another thread keeps swapping
// a folder and a file of the vault for symbolic links to a folder and a file
// outside it, while every file command runs against them. Whatever each
// command answers, nothing outside the vault may be read, written, deleted or
// moved: the outside tree hashes the same before and after, and no reply
// carries a byte or a name of it. The rounds and the time are bounded; the
// verdict rests on that invariant alone, never on how often the attacker won.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "tarnwick/fs/beneath.h"
#include "tarnwick/json/base64.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::fs {
namespace {

using json::Json;
namespace stdfs = std::filesystem;

constexpr std::string_view marker = "OUTSIDE-SECRET";
constexpr std::string_view outside_only_name = "outside-only-entry.md";

// Set before GLib first reads them: the Trash "fs_remove" fills is a
// sandboxed one.
const stdfs::path& sandbox() {
  static const testing::TempDir home;
  static const bool set = [] {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    return true;
  }();
  (void)set;
  return home.path();
}
const auto& sandbox_ready = sandbox();

void put(const stdfs::path& path, std::string_view text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string contents(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below `root` with its kind, inode, size, modification time,
// link text and contents: any read-write, removal, move or new entry shows.
std::map<std::string, std::string> tree_state(const stdfs::path& root) {
  std::map<std::string, std::string> state;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::end(it); ++it) {
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    std::string record = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                         std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) +
                         "." + std::to_string(info.st_mtim.tv_nsec);
    if (S_ISLNK(info.st_mode))
      record += " -> " + stdfs::read_symlink(it->path()).string();
    else if (S_ISREG(info.st_mode))
      record += " " + contents(it->path());
    state[stdfs::relative(it->path(), root).string()] = record;
  }
  return state;
}

class VaultRace : public ::testing::TestWithParam<Walker> {
 protected:
  void SetUp() override {
    use_walker(GetParam());
    base_ = sandbox() / ("case-" + std::to_string(counter_++));
    vault_ = base_ / "vault";
    outside_ = base_ / "outside";
    for (const char* name : {"secret.md", "dir/secret.md", "dir/note.md", "dir/victim.md"})
      put(outside_ / name, std::string(marker) + " in " + name);
    put(outside_ / "dir" / outside_only_name, std::string(marker));
    put(vault_ / "file.md", "the vault's own file");
    for (const char* name : {"dir/secret.md", "dir/note.md"})
      put(vault_ / name, "inside");
    put(base_ / "picked/source.md", "picked by the user");
    real_dir_ = Descriptor(::open((vault_ / "dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    vault_fd_ = Descriptor(::open(vault_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    testing::HeadlessShell::Options options;
    options.dirs = {base_ / "data", base_ / "cache", base_ / "log"};
    auto started = testing::HeadlessShell::start(options);
    ASSERT_TRUE(started) << started.error();
    shell_ = std::move(*started);
    id_ = shell_->states().get<vault::VaultRegistry>()->register_root(vault_)->id;
  }
  void TearDown() override { use_walker(Walker::kernel_first); }

  // The attacker: `dir` becomes a link to the outside folder (absolute,
  // relative or to the outside root) and back, `file.md` a link to the
  // outside secret and back; the real entries wait under hidden names inside
  // the vault. Entries the commands removed are put back through descriptors
  // of the real folders, never through a path a link could redirect.
  void attack(const std::atomic<bool>& stop) {
    const std::string targets[] = {(outside_ / "dir").string(), "../outside/dir",
                                   outside_.string()};
    const int root = vault_fd_.get();
    for (unsigned round = 0; !stop; ++round) {
      if (::renameat(root, "dir", root, ".real-dir") == 0) {
        ::symlinkat(targets[round % 3].c_str(), root, "dir");
        std::this_thread::yield();
        ::unlinkat(root, "dir", 0);
        ::renameat(root, ".real-dir", root, "dir");
      }
      if (::renameat(root, "file.md", root, ".real-file") == 0) {
        ::symlinkat((outside_ / "secret.md").c_str(), root, "file.md");
        std::this_thread::yield();
        ::unlinkat(root, "file.md", 0);
        ::renameat(root, ".real-file", root, "file.md");
      }
      restore(root, "file.md");
      restore(real_dir_.get(), "victim.md");
      restore(real_dir_.get(), "note.md");
    }
  }
  static void restore(int folder, const char* name) {
    Descriptor file(
        ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file)
      (void)::write(file.get(), "inside", 6);
  }

  testing::Reply call(std::string_view name, Json args) {
    args["vault"] = id_;
    return shell_->invoke(name, std::move(args));
  }

  // No outside byte or name in a reply (read_binary's Base64 decoded first).
  void expect_clean(std::string_view command, const testing::Reply& reply) {
    std::string text = json::dump(reply.value);
    if (command == "fs_read_binary" && reply.ok) {
      auto bytes = json::base64_decode(reply.value.get<std::string>());
      ASSERT_TRUE(bytes);
      text.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    }
    EXPECT_EQ(text.find(marker), std::string::npos) << command << ": " << text;
    EXPECT_EQ(text.find(outside_only_name), std::string::npos) << command << ": " << text;
  }

  static inline int counter_ = 0;
  stdfs::path base_, vault_, outside_;
  Descriptor real_dir_, vault_fd_;
  std::unique_ptr<testing::HeadlessShell> shell_;
  std::string id_;
};

TEST_P(VaultRace, NothingOutsideTheVaultIsTouched) {
  const auto before = tree_state(outside_);
  shell_->app().fake_dialogs().answer_files({base_ / "picked/source.md"});
  const auto picked = shell_->invoke("fs_pick_external_file");
  ASSERT_TRUE(picked.ok);
  const std::string picked_id = picked.value["id"];

  const std::vector<std::pair<std::string, Json>> commands = {
      {"fs_read_text", {{"path", "dir/secret.md"}}},
      {"fs_read_text", {{"path", "file.md"}}},
      {"fs_read_binary", {{"path", "file.md"}}},
      {"fs_read_binary", {{"path", "dir/secret.md"}}},
      {"fs_read_texts", {{"paths", {"dir/secret.md", "file.md", "dir/note.md"}}}},
      {"fs_write_text", {{"path", "dir/note.md"}, {"contents", "written"}}},
      {"fs_write_text", {{"path", "dir/new/deeper.md"}, {"contents", "written"}}},
      {"fs_write_text", {{"path", "file.md"}, {"contents", "written"}}},
      {"fs_write_binary", {{"path", "dir/secret.md"}, {"contents", "d3JpdHRlbg=="}}},
      {"fs_create_directory", {{"path", "dir/made/inside"}}},
      {"fs_list", {{"path", "dir"}}},
      {"fs_list", Json::object()},
      {"fs_list_all", Json::object()},
      {"fs_list_all", {{"path", "dir"}}},
      {"fs_stat", {{"path", "dir/secret.md"}}},
      {"fs_stat", {{"path", "file.md"}}},
      {"fs_exists", {{"path", "dir/secret.md"}}},
      {"fs_rename", {{"from", "dir/secret.md"}, {"to", "moved-in.md"}}},
      {"fs_rename", {{"from", "moved-in.md"}, {"to", "dir/secret.md"}}},
      {"fs_rename", {{"from", "file.md"}, {"to", "dir/moved-out.md"}}},
      {"fs_rename", {{"from", "dir/moved-out.md"}, {"to", "file.md"}}},
      {"fs_delete_permanently", {{"path", "dir/victim.md"}}},
      {"fs_delete_permanently", {{"path", "dir/new"}}},
      {"fs_remove", {{"path", "dir/note.md"}}},
      {"fs_remove", {{"path", "file.md"}}},
      {"fs_import_external_file", {{"source", picked_id}, {"destination", "dir/imported.md"}}},
      {"fs_delete_permanently", {{"path", "dir/imported.md"}}},
      {"fs_asset_url", {{"path", "dir/secret.md"}}},
  };

  std::atomic<bool> stop = false;
  std::thread attacker([&] { attack(stop); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int round = 0; round < 150 && std::chrono::steady_clock::now() < deadline; ++round) {
    for (const auto& [name, args] : commands)
      expect_clean(name, call(name, args));
  }
  stop = true;
  attacker.join();

  EXPECT_EQ(tree_state(outside_), before);
}

INSTANTIATE_TEST_SUITE_P(Walkers, VaultRace,
                         ::testing::Values(Walker::kernel_first, Walker::components_only),
                         [](const auto& info) {
                           return info.param == Walker::kernel_first ? "Kernel" : "Components";
                         });

}  // namespace
}  // namespace tarnwick::fs
