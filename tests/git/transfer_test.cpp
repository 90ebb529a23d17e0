// Fetch, push, tags, probes and clones through the real command table on
// every transport: a path, a file:// address, git daemon, smart HTTP behind
// Basic auth and sshd. The bare repositories' own `git ls-remote` and
// `git fsck` are the oracles.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "remote_servers.h"
#include "shell_fixture.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::RemoteServers;
using testing::Repo;
using testing::Transport;

// Runs each test once per transport. Only the address in the vault's origin changes with the
// parameter; the checks read the bare repository on disk, so a fault in a transport cannot hide
// itself in the result.
class TransferTest : public testing::GitShellTest, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    GitShellTest::SetUp();
    auto& servers = RemoteServers::get();
    // Set again before each test, so that none depends on the known-host state another one left.
    servers.know_host(true);
    if (GetParam() == Transport::http)
      servers.store_token(std::string("git:") + testing::kHttpUser +
                              "@127.0.0.1:" + std::to_string(servers.http().port()),
                          testing::kHttpToken);
  }

  std::string url(const std::string& bare) const {
    return RemoteServers::get().url(GetParam(), bare);
  }

  // A vault cloned from the bare repository by the git CLI, its origin then
  // pointed at the transport (with the SSH key for sshd).
  Repo vault_of(const std::string& bare) {
    // Setup fetches over the disk path, so it does not rely on the transport under test. The order
    // matters: the fetch creates origin/main, which both the reset and the upstream setting need,
    // and the address is switched last.
    Repo vault("vault");
    vault.git("remote add origin " + RemoteServers::get().bare_path(bare).string());
    vault.git("fetch -q origin");
    vault.git("reset -q --hard origin/main");
    vault.git("branch -q -u origin/main main");
    vault.git("remote set-url origin '" + url(bare) + "'");
    if (GetParam() == Transport::ssh)
      vault.git("config core.sshCommand '" + RemoteServers::get().ssh_command() + "'");
    return vault;
  }

  std::filesystem::path bare_path(const std::string& bare) const {
    return RemoteServers::get().bare_path(bare);
  }

  // Gives the id with git's trailing newline, or an empty string if the ref does not exist. That
  // is why a bare commit id is compared with "\n" added, while two results of this function
  // compare directly.
  static std::string head_of(const std::filesystem::path& repository, const std::string& ref) {
    auto run = testing::run_in(repository, "git rev-parse -q --verify " + ref);
    return run.status == 0 ? run.output : std::string();
  }
};

// The remote-tracking branches of the vault as "{id} {name}" against the
// remote's branches.
std::set<std::string> tracking(const Repo& vault) {
  std::set<std::string> out;
  std::istringstream lines(
      vault.git("for-each-ref --format='%(objectname) %(refname)' refs/remotes/origin"));
  for (std::string line; std::getline(lines, line);) {
    // origin/HEAD is a local pointer to the default branch and not a branch in `ls-remote
    // --heads`, so it would spoil the comparison. For the rest, the 20 characters of
    // "refs/remotes/origin/" are swapped, turning "id refs/remotes/origin/topic" into "id
    // refs/heads/topic".
    if (!line.ends_with("/HEAD"))
      out.insert(line.replace(line.find("refs/remotes/origin/"), 20, "refs/heads/"));
  }
  return out;
}

// ls-remote separates id and name with a tab; a blank in its place gives the same text as
// tracking(). Sets make the order of the two listings irrelevant.
std::set<std::string> remote_branches(const std::filesystem::path& bare) {
  std::set<std::string> out;
  std::istringstream lines(testing::ls_remote(bare, "--heads"));
  for (std::string line; std::getline(lines, line);)
    out.insert(line.replace(line.find('\t'), 1, " "));
  return out;
}

TEST_P(TransferTest, FetchPrunesToWhatTheRemoteHas) {
  Repo upstream("upstream");
  const std::string bare = testing::seeded_bare(upstream, "fetch");
  Repo vault = vault_of(bare);
  const std::string id = register_vault(vault.root());
  // Gives the remote a second branch, so that the first fetch has something to bring in that the
  // later one must prune.
  upstream.git("push -q " + bare_path(bare).string() + " main:old");
  ok("git_fetch", {{"vault", id}});
  EXPECT_EQ(tracking(vault), remote_branches(bare_path(bare)));

  // An empty source before the colon deletes the branch on the remote. With the pushes below, the
  // next fetch has to drop old, add topic and move main, all at once.
  upstream.git("push -q " + bare_path(bare).string() + " :old");
  upstream.write("note.md", "second\n");
  upstream.commit("second");
  upstream.git("push -q " + bare_path(bare).string() + " main main:topic");
  Json status = ok("git_fetch", {{"vault", id}, {"remote", "origin"}});
  // The vault's own main still stands on the seeded commit, while origin/main is now one commit
  // ahead. A fetch must not move the local branch.
  EXPECT_EQ(status["behind"], 1);
  EXPECT_EQ(tracking(vault), remote_branches(bare_path(bare)));
  EXPECT_TRUE(vault.fsck_clean());
}

TEST_P(TransferTest, PushSetsTheUpstreamAndPushesANamedBranch) {
  Repo upstream("upstream");
  const std::string bare = testing::seeded_bare(upstream, "push");
  Repo vault = vault_of(bare);
  const std::string id = register_vault(vault.root());

  vault.git("switch -q -c fresh");
  vault.write("fresh.md", "fresh\n");
  const std::string fresh = vault.commit("fresh");
  // No branch is named, so the current one is pushed. It has no upstream yet, and the push has to
  // record one.
  Json status = ok("git_push", {{"vault", id}, {"forceWithLease", false}});
  EXPECT_EQ(status["upstream"], "origin/fresh");
  EXPECT_EQ(head_of(bare_path(bare), "refs/heads/fresh"), fresh + "\n");
  EXPECT_EQ(vault.git("config --get branch.fresh.merge"), "refs/heads/fresh\n");

  // A branch that has an upstream keeps it; a named branch goes while HEAD
  // is detached.
  vault.git("switch -q main");
  vault.write("main.md", "main\n");
  const std::string tip = vault.commit("on main");
  // HEAD now stands one commit behind main. The push below must therefore send main's own commit:
  // sending HEAD would leave the remote without the tip.
  vault.git("checkout -q --detach HEAD~1");
  EXPECT_EQ(failure("git_push", {{"vault", id}, {"forceWithLease", false}})["message"],
            "Switch to a branch before pushing.");
  ok("git_push", {{"vault", id}, {"branch", "main"}, {"forceWithLease", false}});
  EXPECT_EQ(head_of(bare_path(bare), "refs/heads/main"), tip + "\n");
  EXPECT_EQ(vault.git("config --get branch.main.merge"), "refs/heads/main\n");
  EXPECT_TRUE(testing::run_in(bare_path(bare), "git fsck --no-progress").status == 0);
}

TEST_P(TransferTest, TheLeaseAsTheRemoteAndTheTrackingBranchStand) {
  Repo upstream("upstream");
  const std::string bare = testing::seeded_bare(upstream, "lease");
  Repo vault = vault_of(bare);
  const std::string id = register_vault(vault.root());
  const std::filesystem::path remote = bare_path(bare);

  // Nothing on the remote and no tracking branch: the push goes, forced.
  vault.git("branch lonely");
  ok("git_push", {{"vault", id}, {"branch", "lonely"}, {"forceWithLease", true}});
  EXPECT_EQ(head_of(remote, "refs/heads/lonely"), head_of(vault.root(), "lonely"));

  // A tracking branch of a branch the remote no longer has is stale.
  vault.git("branch gone");
  // Writes the tracking ref by hand, as if gone had been fetched once and then deleted on the
  // remote.
  vault.git("update-ref refs/remotes/origin/gone HEAD");
  Json stale = failure("git_push", {{"vault", id}, {"branch", "gone"}, {"forceWithLease", true}});
  EXPECT_EQ(stale, Json({{"code", "forcePushRejected"},
                         {"message", "The remote branch has moved since the last fetch."}}));
  // The refusal must come before anything is sent, or the push would have recreated the branch.
  EXPECT_EQ(head_of(remote, "refs/heads/gone"), "");

  // The remote moved on since the last fetch: refused, its commit kept.
  upstream.write("note.md", "theirs\n");
  const std::string theirs = upstream.commit("theirs");
  upstream.git("push -q " + remote.string() + " main");
  // Amending rewrites the seeded commit, so main no longer descends from the remote's main and
  // only a forced push could replace it. The tracking branch still names the seeded commit while
  // the remote has theirs, and that mismatch breaks the lease.
  vault.write("note.md", "mine\n");
  vault.git("commit -q -a --amend -m mine");
  EXPECT_EQ(failure("git_push", {{"vault", id}, {"forceWithLease", true}})["code"],
            "forcePushRejected");
  EXPECT_EQ(head_of(remote, "refs/heads/main"), theirs + "\n");

  // Once fetched, the lease holds and the rewritten branch replaces theirs.
  vault.git("fetch -q " + remote.string() + " +main:refs/remotes/origin/main");
  ok("git_push", {{"vault", id}, {"forceWithLease", true}});
  EXPECT_EQ(head_of(remote, "refs/heads/main"), head_of(vault.root(), "main"));
  EXPECT_EQ(testing::run_in(remote, "git fsck --no-progress").status, 0);
}

TEST_P(TransferTest, TheServerRefusesALeaseWhenTheBranchMovesAfterTheCheck) {
  if (GetParam() != Transport::http)
    GTEST_SKIP() << "the HTTP server is the one that can move a branch between check and push";
  Repo upstream("upstream");
  const std::string bare = testing::seeded_bare(upstream, "race");
  const std::filesystem::path remote = bare_path(bare);
  Repo vault = vault_of(bare);
  const std::string id = register_vault(vault.root());
  // Someone else's commit lands after the lease was checked.
  upstream.write("note.md", "theirs\n");
  const std::string theirs = upstream.commit("theirs");
  // Brings the commit's objects to the remote under another name. Moving main later is then a mere
  // ref update that needs no transfer.
  upstream.git("push -q " + remote.string() + " main:refs/heads/incoming");
  // The server runs this just before it takes in the push. The vault's own check has by then
  // compared two equal ids, so only the old id sent along with the push can reveal the move, and
  // the receiving git has to refuse it.
  RemoteServers::get().http().before_receive("git -C " + bare +
                                             " update-ref refs/heads/main refs/heads/incoming");
  vault.write("note.md", "mine\n");
  vault.git("commit -q -a --amend -m mine");
  // The late refusal by the server must carry the same code as one found by the check in the
  // vault.
  EXPECT_EQ(failure("git_push", {{"vault", id}, {"forceWithLease", true}})["code"],
            "forcePushRejected");
  EXPECT_EQ(head_of(remote, "refs/heads/main"), theirs + "\n");
  EXPECT_EQ(testing::run_in(remote, "git fsck --no-progress").status, 0);
}

TEST_P(TransferTest, ARefusedBranchFailsAndTheOthersGo) {
  if (GetParam() == Transport::path || GetParam() == Transport::file_url)
    GTEST_SKIP() << "libgit2 pushes to a repository on this machine without its hooks";
  Repo upstream("upstream");
  const std::string bare = testing::seeded_bare(upstream, "hook");
  const std::filesystem::path remote = bare_path(bare);
  // Git feeds the hook one "old new ref" line per pushed ref, and a non-zero exit refuses the
  // whole push. main can therefore arrive only if it is not sent in the same push as guarded.
  testing::write_file(remote, "hooks/pre-receive",
                      "#!/bin/sh\nwhile read old new ref; do\n"
                      "  [ \"$ref\" = refs/heads/guarded ] && { echo no; exit 1; }\n"
                      "done\nexit 0\n");
  // Git ignores a hook that is not executable, and guarded would then be accepted.
  std::filesystem::permissions(remote / "hooks/pre-receive", std::filesystem::perms::owner_all);
  Repo vault = vault_of(bare);
  const std::string id = register_vault(vault.root());
  vault.git("branch guarded");
  vault.write("note.md", "next\n");
  const std::string tip = vault.commit("next");

  // One branch for each outcome: main arrives, nope has no local branch, guarded is refused by the
  // hook. The two failures are expected in the order asked for, and they do not make the command
  // itself fail.
  Json report = ok("git_push_branches", {{"vault", id}, {"branches", {"main", "nope", "guarded"}}});
  ASSERT_EQ(report["failures"].size(), 2u) << json::dump(report["failures"]);
  EXPECT_EQ(
      report["failures"][0],
      Json({{"branch", "nope"}, {"message", "There is no local branch named \u2018nope\u2019."}}));
  EXPECT_EQ(report["failures"][1]["branch"], "guarded");
  EXPECT_NE(report["failures"][1]["message"].get<std::string>().find("refs/heads/guarded"),
            std::string::npos);
  EXPECT_EQ(head_of(remote, "refs/heads/main"), tip + "\n");
  EXPECT_EQ(head_of(remote, "refs/heads/guarded"), "");
  // `config --get` exits non-zero for a key that is not set. A refused push must not leave an
  // upstream behind.
  EXPECT_NE(vault.try_git("config --get branch.guarded.merge").status, 0);

  Json refused =
      failure("git_push", {{"vault", id}, {"branch", "guarded"}, {"forceWithLease", false}});
  EXPECT_EQ(refused["code"], "pushRejected");
  // An empty list is a success with nothing to report, not an error.
  EXPECT_EQ(ok("git_push_branches", {{"vault", id}, {"branches", Json::array()}})["failures"],
            Json::array());
}

TEST_P(TransferTest, TagsGoOutAndComeBackSortedOnce) {
  Repo upstream("upstream");
  const std::string bare = testing::seeded_bare(upstream, "tags");
  Repo vault = vault_of(bare);
  const std::string id = register_vault(vault.root());
  // Neither command may fail when there are no tags, neither on the remote nor in the vault.
  EXPECT_EQ(ok("git_remote_tags", {{"vault", id}}), Json::array());
  EXPECT_EQ(ok("git_push_tags", {{"vault", id}})["remoteName"], "origin");

  // v1 is annotated, the other two are lightweight. A remote advertises an annotated tag twice, as
  // v1 and as v1^{} for the commit it points to, so the listing has to drop the second.
  vault.git("tag -a v1 -m 'first release'");
  vault.git("tag Zeta");
  vault.git("tag alpha");
  ok("git_push_tags", {{"vault", id}});
  std::string names;
  std::istringstream listed(testing::ls_remote(bare_path(bare), "--tags --refs"));
  for (std::string line; std::getline(listed, line);)
    names += line.substr(line.find('\t') + 1) + "\n";
  // Sorted by byte value, so the capital Z (90) comes before the small a (97).
  EXPECT_EQ(names, "refs/tags/Zeta\nrefs/tags/alpha\nrefs/tags/v1\n");
  EXPECT_EQ(ok("git_remote_tags", {{"vault", id}, {"remote", "origin"}}),
            Json::array({"Zeta", "alpha", "v1"}));

  ok("git_delete_remote_tag", {{"vault", id}, {"name", "v1"}});
  EXPECT_EQ(ok("git_remote_tags", {{"vault", id}}), Json::array({"Zeta", "alpha"}));
  // An empty name, one that would read as an option, and one holding git's range dots are each
  // refused, with the name quoted as given.
  for (const char* name : {"", "-v", "a..b"}) {
    EXPECT_EQ(failure("git_delete_remote_tag", {{"vault", id}, {"name", name}})["message"],
              std::string("\u2018") + name + "\u2019 is not a valid tag name.");
  }
}

TEST_P(TransferTest, ProbesCountBranchesAndRemoteBranchesGo) {
  Repo upstream("upstream");
  const std::string bare = testing::seeded_bare(upstream, "probe");
  upstream.git("tag t1");
  upstream.git("tag -a t2 -m two");
  upstream.git("tag t3");
  // The remote now has two branches, main from the seeding and topic, beside three tags. A probe
  // that counted all refs would give more than 2.
  upstream.git("push -q " + bare_path(bare).string() + " main:topic --tags");
  Repo vault = vault_of(bare);
  const std::string id = register_vault(vault.root());

  // The blanks around the address are trimmed, and the answer gives the trimmed form.
  Json probe = ok("git_verify_remote_url", {{"vault", id}, {"url", "  " + url(bare) + " "}});
  EXPECT_EQ(probe["remoteUrl"], url(bare));
  EXPECT_EQ(probe["branchCount"], 2);
  // The time is in milliseconds: a value in seconds would be about a thousandth of this bound and
  // fail.
  EXPECT_GT(probe["checkedAt"].get<std::int64_t>(), 1'700'000'000'000);
  const std::string empty = RemoteServers::get().bare("probe-empty");
  // A remote without any refs is still reachable, so it counts 0 branches and is no error.
  EXPECT_EQ(ok("git_verify_remote_url", {{"vault", id}, {"url", url(empty)}})["branchCount"], 0);

  // The name is given as "remote/branch", and the message shows the branch part alone. The refusal
  // protects the upstream of the branch the vault is on.
  EXPECT_EQ(failure("git_delete_remote_branch", {{"vault", id}, {"name", "origin/main"}}),
            Json({{"code", nullptr},
                  {"message",
                   "\u2018main\u2019 is the branch this vault is tracking. Switch to another one "
                   "first."}}));
  // Nothing is left after the remote's prefix, so the empty rest is what gets judged and quoted.
  EXPECT_EQ(failure("git_delete_remote_branch", {{"vault", id}, {"name", "origin/"}}),
            Json({{"code", "invalidBranchName"},
                  {"message", "\u2018\u2019 is not a valid branch name."}}));
  ok("git_delete_remote_branch", {{"vault", id}, {"name", "origin/topic"}});
  EXPECT_EQ(head_of(bare_path(bare), "refs/heads/topic"), "");
  // The tracking branch came with the setup fetch, so deleting on the remote has to remove it
  // locally as well.
  EXPECT_EQ(head_of(vault.root(), "refs/remotes/origin/topic"), "");
}

TEST_P(TransferTest, CloneIntoAnEmptyVaultFolder) {
  Repo upstream("upstream");
  const std::string bare = testing::seeded_bare(upstream, "clone");
  const auto folder = testing::fresh_folder("clone-target");
  // The folder is registered while still empty; the clone then fills the vault in place.
  const std::string id = register_vault(folder);
  Json status = ok("git_clone", {{"vault", id}, {"url", " " + url(bare) + " "}});
  EXPECT_EQ(status["branch"], "main");
  EXPECT_EQ(status["upstream"], "origin/main");
  EXPECT_EQ(head_of(folder, "HEAD"), head_of(bare_path(bare), "main"));
  EXPECT_EQ(testing::run_in(folder, "git fsck --no-progress").status, 0);
  EXPECT_EQ(testing::run_in(bare_path(bare), "git fsck --no-progress").status, 0);

  const auto hidden = testing::fresh_folder("clone-hidden");
  // A hidden file is enough to make the folder count as not empty.
  testing::write_file(hidden, ".keep", "");
  EXPECT_EQ(failure("git_clone", {{"vault", register_vault(hidden)}, {"url", url(bare)}}),
            Json({{"code", nullptr}, {"message", "Choose an empty folder to clone into."}}));
}

INSTANTIATE_TEST_SUITE_P(Transports, TransferTest,
                         ::testing::Values(Transport::path, Transport::file_url, Transport::daemon,
                                           Transport::http, Transport::ssh),
                         [](const auto& info) {
                           // The transport's name becomes the end of the test's name. GoogleTest
                           // accepts only letters, digits and underscores there, and each name
                           // must be unique.
                           return std::string(testing::transport_name(info.param));
                         });

}  // namespace
}  // namespace tarnwick::git
