// Test repositories through the git CLI, and the porcelain v2 oracle.
#include "git_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::git::testing {
namespace {

// Builds throwaway repositories by running shell lines through popen and checks a RepositoryStatus
// against git's own report. GitEnvironment first points HOME at a temporary folder; fresh_folder
// builds below it, so a Repo may only be constructed once that SetUp has run. Repo's git calls go
// through try_git to run_in, which pastes the arguments into the shell line as they are; only the
// folder and the commit message pass through this quoting. expect_matches_git parses the porcelain
// records into a map by path and compares counts, branch data and entries with it.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote added
    // and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// A temporary HOME for the whole test program, set before libgit2 starts so
// that it reads no configuration of the machine's user.
class GitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    temp_ = std::make_unique<tarnwick::testing::TempDir>();
    home_ = temp_->path();
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // Left set, these would win over the test repository: GIT_DIR would send commands to another
    // repository, and the author and committer variables override the configured identity.
    for (const char* name :
         {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
          "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL"})
      unsetenv(name);
  }
  // home_ keeps its path after this, so fresh_folder must not be called once the environment is
  // torn down.
  void TearDown() override { temp_.reset(); }
  static const std::filesystem::path& home() { return home_; }

 private:
  static inline std::unique_ptr<tarnwick::testing::TempDir> temp_;
  static inline std::filesystem::path home_;
};

// Registered during static initialization, before RUN_ALL_TESTS; googletest takes ownership of the
// object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GitEnvironment);

std::string kind_of_index(char letter) {
  switch (letter) {
    case 'A':
      return "added";
    case 'M':
    case 'T':  // a staged type change is a staged modification
      return "modified";
    case 'D':
      return "deleted";
    case 'R':
      return "renamed";
    default:
      return "unmodified";
  }
}

// A letter without a case, such as '.', counts as unmodified, and expect_matches_git then leaves
// this side out of its counts.
std::string kind_of_worktree(char letter) {
  switch (letter) {
    case 'M':
    case 'A':  // added with intent to add: the working file is the change
      return "modified";
    case 'D':
      return "deleted";
    default:
      return "unmodified";
  }
}

// The rest of a porcelain record after `fields` space-separated fields.
std::string after_fields(const std::string& record, int fields) {
  // Each step moves just past the next space, so a path with spaces of its own comes back whole.
  // The record must hold at least `fields` spaces: a failed find gives npos, and npos + 1 wraps to
  // 0.
  std::size_t at = 0;
  for (int i = 0; i < fields; ++i)
    at = record.find(' ', at) + 1;
  return record.substr(at);
}

}  // namespace

Run run_in(const std::filesystem::path& folder, const std::string& command) {
  // The redirection belongs to the last simple command of the line; in a command with pipes or &&,
  // the earlier parts keep their own stderr.
  std::string line = "cd " + quoted(folder.string()) + " && " + command + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  std::string output;
  std::array<char, 4096> buffer;
  // Appending by length keeps NUL bytes, which the -z report in expect_matches_git is split on.
  while (std::size_t got = fread(buffer.data(), 1, buffer.size(), pipe))
    output.append(buffer.data(), got);
  int status = pclose(pipe);
  // A shell ended by a signal has no exit code; -1 makes every check for 0 fail.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::filesystem::path fresh_folder(std::string_view name) {
  // One counter serves all names, so asking twice for the same name still gives two folders.
  static int counter = 0;
  std::filesystem::path folder =
      GitEnvironment::home() / (std::string(name) + "-" + std::to_string(++counter));
  std::filesystem::create_directories(folder);
  return folder;
}

void write_file(const std::filesystem::path& folder, const std::string& relative,
                std::string_view contents) {
  std::filesystem::path file = folder / relative;
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream is closed at the end of this statement, so the bytes are on file before a
  // following git command reads them.
  std::ofstream(file, std::ios::binary) << contents;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Repo::Repo(std::string_view name, bool with_identity) : root_(fresh_folder(name)) {
  // Naming the branch keeps the tests independent of git's default branch name.
  git("init -q -b main");
  if (with_identity) {
    git("config user.name 'Ada Lovelace'");
    git("config user.email ada@example.org");
  }
}

std::string Repo::git(const std::string& args) const {
  Run result = try_git(args);
  // EXPECT rather than ASSERT, because the method returns a value: after a failure the test goes
  // on with the error text as output.
  EXPECT_EQ(result.status, 0) << "git " << args << "\n" << result.output;
  return result.output;
}

Run Repo::try_git(const std::string& args) const {
  return run_in(root_, "git " + args);
}

void Repo::write(const std::string& relative, std::string_view contents) const {
  write_file(root_, relative, contents);
}

std::string Repo::commit(const std::string& message) const {
  // Stages deletions and new files too. With nothing changed the commit below exits non-zero and
  // fails the test.
  git("add -A");
  git("commit -q -m " + quoted(message));
  std::string id = git("rev-parse HEAD");
  // Cuts the newline after the 40 hex digits.
  return id.substr(0, 40);
}

bool Repo::fsck_clean() const {
  Run result = try_git("fsck --strict --no-progress");
  if (result.status != 0)
    ADD_FAILURE() << result.output;
  return result.status == 0;
}

std::string merge_with_conflict(const Repo& repo, const std::string& path) {
  repo.write("a.md", "base\n");
  repo.write("b.md", "base\n");
  repo.commit("base");
  repo.git("checkout -q -b other");
  repo.write(path, "other\n");
  repo.commit("other");
  repo.git("checkout -q main");
  repo.write(path, "main\n");
  std::string tip = repo.commit("main");
  // The non-zero exit is the wanted result: the conflict stays in the index and working tree while
  // HEAD is still at `tip`.
  EXPECT_NE(repo.try_git("merge other").status, 0);
  return tip;
}

std::string snapshot(const std::filesystem::path& folder) {
  // Sorted bytewise because find lists in directory order. Times are not listed, so rewriting a
  // file with the same bytes and mode gives an equal snapshot.
  Run listing = run_in(folder,
                       "find . -printf '%y %m %p -> %l\\n' | LC_ALL=C sort && "
                       "find . -type f -exec sha256sum {} + | LC_ALL=C sort");
  EXPECT_EQ(listing.status, 0) << listing.output;
  return listing.output;
}

std::string local_work(const Repo& repo) {
  Run files = run_in(repo.root(),
                     "find . -path ./.git -prune -o -printf '%y %m %p -> %l\\n' | LC_ALL=C sort && "
                     "find . -path ./.git -prune -o -type f -exec sha256sum {} + | LC_ALL=C sort");
  EXPECT_EQ(files.status, 0) << files.output;
  // ls-files -s prints mode, object id and stage, so a change to the index alone shows even when
  // the working files are equal.
  return files.output + repo.git("ls-files -s") +
         repo.git("status --porcelain --untracked-files=all");
}

void expect_matches_git(const Repo& repo, const status::RepositoryStatus& status) {
  std::string report = repo.git("status --porcelain=v2 --branch -z --untracked-files=all");
  std::vector<std::string> records;
  // With -z each record ends in NUL and paths are not quoted. For "a\0b\0" the records start at 0
  // and 2, and at 4 the loop ends.
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find('\0', at);
    records.push_back(report.substr(at, end - at));
    at = end + 1;
  }

  struct Expected {
    std::string staged, worktree;
    std::optional<std::string> original;
  };
  std::map<std::string, Expected> expected;
  std::uint64_t staged = 0, unstaged = 0, untracked = 0, conflicts = 0;
  std::optional<std::string> branch, upstream, oid;
  std::uint64_t ahead = 0, behind = 0;

  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& record = records[i];
    if (record.starts_with("# branch.oid ")) {
      std::string value = record.substr(13);
      if (value != "(initial)")
        oid = value;
    } else if (record.starts_with("# branch.head ")) {
      std::string value = record.substr(14);
      if (value != "(detached)")
        branch = value;
    } else if (record.starts_with("# branch.upstream ")) {
      upstream = record.substr(18);
    } else if (record.starts_with("# branch.ab ")) {
      std::istringstream numbers(record.substr(12));
      std::string plus, minus;
      numbers >> plus >> minus;
      // The record reads like "+1 -2"; dropping the signs gives ahead 1 and behind 2. Without the
      // record both stay 0.
      ahead = std::stoull(plus.substr(1));
      behind = std::stoull(minus.substr(1));
    } else if (record.starts_with("1 ") || record.starts_with("2 ")) {
      bool renamed = record[0] == '2';
      Expected entry{kind_of_index(record[2]), kind_of_worktree(record[3]), std::nullopt};
      // A rename record has a similarity score as an extra field before the path, hence 9 instead
      // of 8.
      std::string path = after_fields(record, renamed ? 9 : 8);
      // With -z the old path is a record of its own after the rename; advancing i here keeps it
      // from being read as a status line.
      if (renamed)
        entry.original = records[++i];
      if (entry.staged == "unmodified" && entry.worktree == "unmodified")
        continue;
      // Both sides can count for one path: "MM" adds one to staged and one to unstaged but makes a
      // single entry.
      staged += entry.staged != "unmodified";
      unstaged += entry.worktree != "unmodified";
      expected[path] = entry;
    } else if (record.starts_with("u ")) {
      ++conflicts;
      expected[after_fields(record, 10)] = {"", "conflicted", std::nullopt};
    } else if (record.starts_with("? ")) {
      // A path can also have a staged change listed before (a deletion
      // staged with the file kept); it stays.
      ++untracked;
      // After `git rm --cached a.md` the "1 D." record has made the entry already; try_emplace
      // returns it untouched and only the worktree side changes, giving deleted and untracked.
      expected.try_emplace(record.substr(2), Expected{"unmodified", "", std::nullopt})
          .first->second.worktree = "untracked";
    }
  }

  EXPECT_EQ(status.staged_count, staged);
  EXPECT_EQ(status.unstaged_count, unstaged);
  EXPECT_EQ(status.untracked_count, untracked);
  EXPECT_EQ(status.conflict_count, conflicts);
  EXPECT_EQ(status.head_commit_id, oid);
  if (status.is_detached_head) {
    EXPECT_FALSE(branch.has_value());
  } else {
    EXPECT_EQ(status.branch, branch);
  }
  EXPECT_EQ(status.upstream, upstream);
  EXPECT_EQ(status.ahead, ahead);
  EXPECT_EQ(status.behind, behind);

  // The entries may then be a cut list, so only the totals above are compared.
  if (status.did_hit_change_limit)
    return;
  ASSERT_EQ(status.entries.size(), expected.size()) << report;
  for (const auto& entry : status.entries) {
    auto found = expected.find(entry.path);
    ASSERT_NE(found, expected.end()) << entry.path;
    EXPECT_EQ(entry.worktree, found->second.worktree) << entry.path;
    // The report gives no staged kind for a conflict, so the blank one in the map is not compared.
    if (entry.worktree == "conflicted")
      continue;
    EXPECT_EQ(entry.staged, found->second.staged) << entry.path;
    EXPECT_EQ(entry.original_path, found->second.original) << entry.path;
  }
}

}  // namespace tarnwick::git::testing
