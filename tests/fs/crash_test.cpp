// A writer process is killed at random moments while it rewrites the same
// notes atomically; after every kill each note holds one complete version, and anything
// else in the vault is a temporary sibling, never a note.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "crash_note.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/vault/registry.h"

// Starts a writer process in each of 220 rounds, kills it with SIGKILL and then reads the notes
// back from disk. A pipe on the writer's standard output sets the pace: first the six bytes of
// "ready\n", then one byte per finished write. Each round gives the writer its own range of
// versions, so the text of a note tells whether it was left from before or written in this round.
// At the end a shell over the same data folder writes each note once more.
extern char** environ;

namespace tarnwick::fs {
namespace {

using testing::TempDir;

// A pipe may deliver fewer bytes than asked for, so this reads on until count is reached. End of
// file or an error ends it early, which callers see from a result below count; a count of 0
// returns at once.
std::size_t read_exactly(int fd, char* out, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, out + got, count - got);
    if (n <= 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

TEST(FsCrash, KilledWritersLeaveWholeNotes) {
  TempDir dir;
  const auto root = dir.folder("vault");
  const auto data = dir.folder("data");
  const std::string id =
      vault::VaultRegistry::at(data / "vaults.json", std::nullopt)->register_root(root)->id;
  const std::vector<std::string> notes = {"a.md", "notes/b.md", "notes/deep/c.md", "README"};
  for (const auto& note : notes)
    ASSERT_TRUE(write_atomically(root / note, crash::note_text(note, 0)));

  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> writes_before_kill(0, 3);
  std::uniform_int_distribution<int> delay_us(0, 15'000);
  // A note not yet looked up yields 0 here, which matches the version 0 written above.
  std::map<std::string, std::uint64_t> newest;  // per note, the newest version seen
  int kills = 0, changed = 0;
  for (int round = 1; round <= 220; ++round) {
    // Round 2 starts at 2,000,000, far above what round 1 can reach before its kill, so the ranges
    // do not overlap.
    const std::uint64_t first = static_cast<std::uint64_t>(round) * 1'000'000;
    std::vector<std::string> args = {FS_CRASH_WRITER, root.string(), std::to_string(first)};
    args.insert(args.end(), notes.begin(), notes.end());
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, FS_CRASH_WRITER, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    char said[6] = {};
    // With the parent's copy of the write end closed, a writer that dies early gives end of file
    // here instead of a read that waits forever.
    ASSERT_EQ(read_exactly(ready[0], said, sizeof said), sizeof said) << "the writer did not start";
    // Some complete writes first, then a random moment, most often inside a write.
    char progress[3];
    const auto wanted = static_cast<std::size_t>(writes_before_kill(random));
    ASSERT_EQ(read_exactly(ready[0], progress, wanted), wanted) << "the writer stopped";
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The writer returns only on an error, so a normal exit status means a failed write and not
    // the kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round;
    ++kills;

    for (const auto& note : notes) {
      const auto version = crash::version_of(note, TempDir::read(root / note));
      ASSERT_TRUE(version) << note << " is torn after round " << round;
      // In round 5 a note may still hold the 4,000,001 seen before, or anything from 5,000,000 on;
      // 3,000,000 would be an older copy come back.
      ASSERT_TRUE(*version == newest[note] || *version >= first) << note << " went back in time";
      changed += *version != newest[note] ? 1 : 0;
      newest[note] = *version;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file())
        continue;
      const auto relative = std::filesystem::relative(entry.path(), root).string();
      const bool is_note = std::find(notes.begin(), notes.end(), relative) != notes.end();
      ASSERT_TRUE(is_note || relative.ends_with(kTemporarySuffix)) << relative;
    }
  }
  EXPECT_GE(kills, 200);
  EXPECT_GT(changed, 50) << "the writer hardly ever got to write";
  std::cout << kills << " kills, " << changed << " notes found changed\n";

  // The next write of a note replaces a stale temporary sibling.
  testing::HeadlessShell::Options options;
  // The vault was registered in this folder, so its id is used with a shell that shares it.
  options.dirs.data = data;
  auto shell = testing::HeadlessShell::start(options);
  ASSERT_TRUE(shell);
  for (const auto& note : notes) {
    ASSERT_TRUE(
        (*shell)->invoke("fs_write_text", {{"vault", id}, {"path", note}, {"contents", "x"}}).ok);
    EXPECT_FALSE(std::filesystem::exists(temporary_sibling(root / note))) << note;
  }
}

}  // namespace
}  // namespace tarnwick::fs
