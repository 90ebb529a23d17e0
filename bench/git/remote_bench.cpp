// Clone and fetch over the network, beside git on the same servers: a
// repository of 20,000 notes written by 2,000 commits, served by smart HTTP
// (`git http-backend`) and by sshd on 127.0.0.1; "git_clone"'s clone against
// `git clone`, and a fetch of the whole history into an empty repository
// against `git fetch`.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "shell_steps.h"
#include "tarnwick/git/transfers.h"
#include "tarnwick/key_store/key_store.h"
#include "tarnwick/key_store/memory_store.h"
#include "tarnwick/testing/git_servers.h"

namespace {

using tarnwick::bench::data;
using tarnwick::bench::in;
using tarnwick::bench::shell;

using Clock = std::chrono::steady_clock;
namespace servers = tarnwick::testing;

constexpr int kCommits = 2000;
// Multiplied by kCommits this gives the 20,000 notes named in the labels, which are fixed text.
constexpr int kNotesPerCommit = 10;
constexpr int kRounds = 3;

// The same number gives the same text every time, so an edited note can be rebuilt as its original
// plus one line, without keeping any contents in memory.
std::string note_text(int note) {
  std::string text = "# Note " + std::to_string(note) + "\n\n";
  for (int line = 0; line < 12; ++line)
    text += "Line " + std::to_string(line) + " of note " + std::to_string(note) +
            ", with a few words to make it look like prose.\n";
  return text;
}

// Each commit adds ten notes in one of fifty folders and edits one earlier
// note, so the history holds 20,000 notes and some changed blobs.
bool make_served(const std::filesystem::path& bare) {
  std::string stream;
  for (int commit = 0; commit < kCommits; ++commit) {
    stream += "commit refs/heads/main\n";
    stream += "committer Bench <bench@example.org> " + std::to_string(1'600'000'000 + commit) +
              " +0000\n";
    data(stream, "Commit " + std::to_string(commit) + "\n");
    for (int k = 0; k < kNotesPerCommit; ++k) {
      // Numbers run on without gaps: commit 3 adds notes 30 to 39. The folder is the number modulo
      // 50, so those ten go to folders 30 to 39, and each folder ends with 400 notes.
      const int note = commit * kNotesPerCommit + k;
      stream += "M 100644 inline folder-" + std::to_string(note % 50) + "/note-" +
                std::to_string(note) + ".md\n";
      data(stream, note_text(note));
    }
    // The first commit has no earlier note to edit, and the modulo below would divide by zero.
    if (commit > 0) {
      // The remainder is below commit * 10, the first number this commit adds, so the note already
      // exists. It works out to 9 * commit: for commit 3, 23757 % 30 = 27. Each edit therefore
      // hits a different note, and the path must use the same folder rule as above to replace the
      // file and not add one.
      const int earlier = (commit * 7919) % (commit * kNotesPerCommit);
      stream += "M 100644 inline folder-" + std::to_string(earlier % 50) + "/note-" +
                std::to_string(earlier) + ".md\n";
      data(stream, note_text(earlier) + "Edited by commit " + std::to_string(commit) + ".\n");
    }
  }
  std::ofstream(bare / "import.stream") << stream;
  // Packing happens once, before any server starts, so every client is served from the same packed
  // repository.
  return shell(in(bare) + "git fast-import --quiet < import.stream && rm import.stream && " +
               "git gc -q") == 0;
}

// prepare runs before the clock starts, so clearing the target and git init are not counted.
double best_ms(const std::function<void()>& prepare, const std::function<bool()>& work) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    prepare();
    const auto start = Clock::now();
    if (!work())
      return -1;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// True when the call went; else says why.
template <class T>
bool succeeded(const std::expected<T, tarnwick::git::GitError>& result) {
  // Prints the error before reducing the result to a bool, since best_ms passes on only -1.
  if (!result)
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
  return result.has_value();
}

void report(const std::string& ours, double tarnwick, const std::string& theirs, double git) {
  std::printf("%-44s %9.1f ms\n", ours.c_str(), tarnwick);
  std::printf("%-44s %9.1f ms\n", theirs.c_str(), git);
  std::printf("%-44s %9.2f\n", "ratio (ours / git):", tarnwick / git);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tarnwick-remote-bench-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern);
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  tarnwick::key_store::use_store(std::make_shared<tarnwick::key_store::MemoryCredentialStore>());

  const std::filesystem::path base = home / "served";
  std::filesystem::create_directories(base / "notes.git");
  // The repository lies directly under the folder given to the HTTP server, which is asked for it
  // by name; the SSH address is built from its full path.
  if (shell(in(base / "notes.git") + "git init -q --bare -b main") != 0 ||
      !make_served(base / "notes.git"))
    return 1;

  auto key = servers::make_ssh_key(home / "id_bench");
  if (!key) {
    std::fprintf(stderr, "%s\n", key.error().c_str());
    return 1;
  }
  std::filesystem::create_directories(home / "sshd");
  std::filesystem::create_directories(home / "agent");
  // These three objects are locals of main, so they stay alive through all the timings.
  auto http = servers::GitHttpServer::start(base, {});
  auto ssh = servers::SshServer::start(home / "sshd", *key);
  auto agent = servers::SshAgent::start(home / "agent", {home / "id_bench"});
  if (!http || !ssh || !agent) {
    // Picks the first one that failed. The order matters, because error() may be called only on a
    // result that holds no value; when http and ssh both started, agent must be the one that
    // failed.
    std::fprintf(stderr, "%s\n",
                 (!http  ? http.error()
                  : !ssh ? ssh.error()
                         : agent.error())
                     .c_str());
    return 1;
  }
  setenv("SSH_AUTH_SOCK", agent->socket().c_str(), 1);
  // Both clients check the server's host key against the user's known hosts.
  std::filesystem::create_directories(home / ".ssh");
  const std::filesystem::path known_hosts = home / ".ssh" / "known_hosts";
  // Must be written before the first SSH transfer: with strict checking, ssh refuses a host it
  // does not know instead of asking.
  std::ofstream(known_hosts) << ssh->known_hosts_line() << "\n";
  // ssh finds the home folder through the user database and not through HOME, so the key and the
  // known hosts file are both named outright. IdentitiesOnly keeps it from offering other keys the
  // agent may hold.
  setenv("GIT_SSH_COMMAND",
         ("ssh -o IdentitiesOnly=yes -i '" + (home / "id_bench").string() +
          "' -o UserKnownHostsFile='" + known_hosts.string() + "' -o StrictHostKeyChecking=yes")
             .c_str(),
         1);

  const std::filesystem::path target = home / "clone";
  // git clone refuses a folder that already has contents, so the previous round's clone has to go
  // first.
  const auto empty_target = [&] { std::filesystem::remove_all(target); };
  const auto empty_repository = [&](const std::string& url) {
    // url is copied because the lambda outlives the parameter; target can be held by reference, as
    // it lives until main ends.
    return [&, url] {
      std::filesystem::remove_all(target);
      std::filesystem::create_directories(target);
      shell(in(target) + "git init -q -b main && git remote add origin '" + url + "'");
    };
  };

  bool failed = false;
  auto check = [&](double ms) {
    failed = failed || ms < 0;
    return ms;
  };
  namespace remotes = tarnwick::git::remotes;
  const struct {
    const char* name;
    std::string url;
  } transports[] = {{"http", http->url("notes.git")}, {"ssh", ssh->url(base / "notes.git")}};
  // Each transport gets four measurements, all using the one target folder, which is why every
  // round begins by removing it.
  for (const auto& [name, url] : transports) {
    const std::string over = std::string(" over ") + name + ":";
    const double clone_ours =
        check(best_ms(empty_target, [&] { return succeeded(remotes::clone(url, target)); }));
    const double clone_git = check(best_ms(empty_target, [&] {
      return shell("git clone -q '" + url + "' '" + target.string() + "'") == 0;
    }));
    report("git_clone, 20,000 notes in 2,000 commits" + over, clone_ours, "git clone" + over,
           clone_git);

    // The prepare step has just added "origin" to a repository without commits, so each round must
    // fetch the whole history.
    const double fetch_ours = check(best_ms(
        empty_repository(url), [&] { return succeeded(remotes::fetch(target, "origin")); }));
    const double fetch_git = check(best_ms(
        empty_repository(url), [&] { return shell(in(target) + "git fetch -q origin") == 0; }));
    report("git_fetch into an empty repository" + over, fetch_ours, "git fetch" + over, fetch_git);
  }

  // Reached after failed rounds too, since check only records them; the exit code is decided last.
  std::filesystem::remove_all(home);
  return failed ? 1 : 0;
}
