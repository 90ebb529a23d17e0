// The quick status reads only the paths the working-tree scan hands on. For
// every kind of change, libgit2's status limited to those paths must equal
// its status of the whole tree, entry for entry. The notes are committed with
// old times so that their index entries are judged by file information.
#include <gtest/gtest.h>

#include "detail/changed_paths.h"
#include "git_fixture.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::detail {
namespace {

using testing::Repo;

// The status record's libgit2 options: untracked files one by one, renames
// on both sides.
constexpr unsigned kStatusFlags =
    GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
    GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR;

// Writes one half of a status entry, "-" if that half has no change. Both paths are shown, so a
// rename differs from an edit: moving notes/c.md gives "notes/c.md>notes/renamed.md:4", 4 being
// libgit2's number for renamed.
std::string side(const git_diff_delta* delta) {
  if (delta == nullptr)
    return "-";
  return std::string(delta->old_file.path) + ">" + delta->new_file.path + ":" +
         std::to_string(delta->status);
}

// libgit2's status entries as text, of the whole tree or of `paths` only.
std::string entries(git_repository* repository, const std::vector<std::string>* paths) {
  git_status_options options;
  git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
  options.flags = kStatusFlags;
  const std::vector<std::string> none;
  // The options below keep a pointer into this view, so it has to live until the status list has
  // been made. That is why it is built out here, over an empty vector if no paths were given.
  PathspecView view(paths ? *paths : none);
  if (paths) {
    // libgit2 takes an empty path list as no limit and would report the whole tree, so "no paths"
    // has to be answered here.
    if (paths->empty())
      return "";
    // Takes the paths literally. Otherwise a name such as star*.md or notes/[x].md would act as a
    // pattern and could match other files or miss its own.
    options.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    options.pathspec = *view.get();
  }
  git_status_list* raw = nullptr;
  EXPECT_EQ(git_status_list_new(&raw, repository, &options), 0);
  StatusList list(raw);
  std::string out;
  for (std::size_t i = 0; i < git_status_list_entrycount(raw); ++i) {
    const git_status_entry* entry = git_status_byindex(raw, i);
    out += std::to_string(entry->status) + " " + side(entry->head_to_index) + " " +
           side(entry->index_to_workdir) + "\n";
  }
  return out;
}

TEST(GitWorktreeScanTest, StatusOfTheHandedOnPathsEqualsTheWholeTree) {
  struct Case {
    const char* name;
    const char* change;  // shell commands in the repository
  };
  // In "same size, time put back" the content goes from "a\n" to "A\n", two bytes each, with the
  // old time restored, so neither size nor modification time gives the edit away. The conflict
  // case ends in `! git merge` because the merge is meant to fail, while the command as a whole
  // must exit with 0.
  const Case cases[] = {
      {"nothing changed", ":"},
      {"edited", "echo more >> a.md"},
      {"same size, time put back", "printf 'A\\n' > a.md && touch -d @1700000000 a.md"},
      {"executable bit", "chmod +x a.md"},
      {"file became a link", "rm a.md && ln -s b.md a.md"},
      {"link became a file", "rm link.md && echo x > link.md"},
      {"deleted file", "rm notes/c.md"},
      {"deleted folder", "rm -r notes"},
      {"folder became a file", "rm -r notes && echo x > notes"},
      {"file became a folder", "rm b.md && mkdir b.md && echo x > b.md/inner.md"},
      {"folder became a link", "rm -r notes && ln -s deep notes"},
      {"untracked file", "echo n > notes/new.md"},
      {"untracked folder", "mkdir -p inbox/deep && echo n > inbox/deep/n.md"},
      {"ignored files", "echo l > notes/x.log && mkdir build && echo o > build/o.md"},
      {"nested repository",
       "git init -q inner && cd inner && echo x > x && git add x && "
       "git -c user.name=a -c user.email=b commit -qm x"},
      {"nested repository without commits", "git init -q inner"},
      {"link to a folder", "ln -s deep folder-link"},
      {"staged changes",
       "echo s > a.md && git add a.md && git rm -q b.md && echo new > n.md && git add n.md"},
      {"staged, then put back",
       "echo s > a.md && git add a.md && printf 'a\\n' > a.md && touch -d @1700000000 a.md"},
      {"renamed in the index", "git mv notes/c.md notes/renamed.md"},
      {"renamed in the working tree", "mv deep/x/y/z.md deep/z-moved.md"},
      {"intent to add", "echo i > i.md && git add -N i.md"},
      {"conflict",
       "git checkout -q -b other && echo o > a.md && git commit -qam o && git checkout -q main "
       "&& echo m > a.md && git commit -qam m && ! git merge -q other"},
      {"submodule entry", "git update-index --add --cacheinfo 160000,$(git rev-parse HEAD),sub"},
      {"names that look like patterns",
       "echo x > 'back\\slash.md' && echo y > 'star*.md' && echo z > 'notes/[x].md'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a repository of its own, so no change can leak into the next one.
    Repo repo("scan");
    for (const char* name : {"a.md", "b.md", "notes/c.md", "notes/sub/d.md", "deep/x/y/z.md",
                             "back\\slash.md", "star*.md", "notes/[x].md"})
      repo.write(name, "a\n");
    repo.write(".gitignore", "*.log\nbuild/\n");
    // touch -h sets the time of link.md itself and not of the file it points to; .git is left out
    // of the walk. This has to come before the commit, so that the index records the old times.
    ASSERT_EQ(testing::run_in(repo.root(),
                              "ln -s a.md link.md && find . -path ./.git -prune -o -print0 | "
                              "xargs -0 touch -h -d @1700000000")
                  .status,
              0);
    repo.commit("first");
    ASSERT_EQ(testing::run_in(repo.root(), c.change).status, 0);

    auto repository = open_repository(repo.root());
    ASSERT_TRUE(repository);
    const auto paths = paths_to_read(repository->get());
    // No value would mean that the scan declined the repository, and there would be nothing to
    // compare.
    ASSERT_TRUE(paths) << "the scan applies to a small repository";
    const std::string whole = entries(repository->get(), nullptr);
    EXPECT_EQ(entries(repository->get(), &*paths), whole);
    // Equality alone would also hold if the scan handed on too many paths. Here the list must be
    // empty, which shows that unchanged files are not handed on.
    if (std::string_view(c.name) == "nothing changed") {
      EXPECT_TRUE(paths->empty());
      EXPECT_EQ(whole, "");
    }
  }
}

// Enough entries (1,260) for three scanning threads, with changes spread over
// the folders they share out.
TEST(GitWorktreeScanTest, ManyFoldersOnSeveralThreads) {
  Repo repo("scan-many");
  // 60 folders with 20 notes each make 1,200 files, and one s.md in each sub folder brings them to
  // 1,260.
  ASSERT_EQ(testing::run_in(repo.root(),
                            "for f in $(seq 0 59); do mkdir -p f$f/sub; for n in $(seq 0 19); do "
                            "echo $f $n > f$f/n$n.md; done; echo s > f$f/sub/s.md; done && "
                            "find . -path ./.git -prune -o -print0 | xargs -0 touch -h -d "
                            "@1700000000")
                .status,
            0);
  repo.commit("notes");
  // Four folders get an edit, a deletion and a new file each, 12 changes. Removing f10 deletes 21
  // files, fresh adds one, and the move touches two paths, so 36 file paths differ in all.
  ASSERT_EQ(testing::run_in(repo.root(),
                            "for f in 3 17 40 59; do echo changed >> f$f/n7.md; rm f$f/n8.md; "
                            "echo new > f$f/sub/new.md; done && rm -r f10 && mkdir -p fresh/a && "
                            "echo x > fresh/a/x.md && git mv f20/n1.md f20/moved.md")
                .status,
            0);

  auto repository = open_repository(repo.root());
  ASSERT_TRUE(repository);
  const auto paths = paths_to_read(repository->get());
  ASSERT_TRUE(paths);
  // The bound leaves some room above the 36 changed paths but is far below the 1,260 files, so a
  // scan that handed on everything would fail here even though the comparison below would pass.
  EXPECT_LT(paths->size(), 60u);
  EXPECT_EQ(entries(repository->get(), &*paths), entries(repository->get(), nullptr));
}

}  // namespace
}  // namespace tarnwick::git::detail
