// SSH keys and the credential helper, each beside its peer, medians of 100:
// "git_generate_ssh_key" (an Ed25519 pair written in OpenSSH form) against
// `ssh-keygen -t ed25519 -N ''`, and `git credential fill` answered by
// git-credential-tarnwick over a private Secret Service against the same
// answered by git's own `cache` helper. Both sides of each pair start the
// same processes (none for ours and one for ssh-keygen in the first; git and
// its helper in the second), so the ratios compare like with like.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell_steps.h"
#include "tarnwick/git/ssh_keys.h"
#include "tarnwick/key_store/key_store.h"
#include "tarnwick/testing/private_keyring.h"

namespace {

using tarnwick::bench::shell;

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 100;

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The median time of `run(round)` over kRounds; negative when a round fails.
double median_ms(const std::function<bool(int)>& run) {
  std::vector<double> times;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    if (!run(round))
      return -1;
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return (times[kRounds / 2 - 1] + times[kRounds / 2]) / 2;
}

void report(const char* ours_label, double ours, const char* peer_label, double peer) {
  std::printf("%-58s %9.3f ms\n", ours_label, ours);
  std::printf("%-58s %9.3f ms\n", peer_label, peer);
  std::printf("%-58s %9.2f\n", "ratio (ours / peer):", ours / peer);
}

void bench_keys(const stdfs::path& home) {
  const auto ours = median_ms([](int round) {
    return tarnwick::git::accounts::generate_ssh_key("ours-" + std::to_string(round), "bench")
        .has_value();
  });
  const auto peer_folder = home / "keygen";
  stdfs::create_directories(peer_folder);
  const auto peer = median_ms([&](int round) {
    const auto path = peer_folder / ("peer-" + std::to_string(round));
    return shell("ssh-keygen -q -t ed25519 -N '' -C bench -f " + quoted(path.string())) == 0;
  });
  report("git_generate_ssh_key (Ed25519 pair, median):", ours,
         "ssh-keygen -t ed25519 -N '' (median):", peer);
}

void bench_fill(const stdfs::path& home) {
  auto keyring = tarnwick::testing::PrivateKeyring::start(home / "keyring");
  if (!keyring->has_bus() || !tarnwick::testing::PrivateKeyring::service_ready()) {
    std::printf("credential fill: no private Secret Service here (%s)\n",
                keyring->bus_failure().c_str());
    return;
  }
  namespace key_store = tarnwick::key_store;
  if (!key_store::install())
    return;
  auto entry = key_store::entry("git:bench@example.org");
  if (!entry || !entry->store->write_password(key_store::kService, entry->account, "tok-bench"))
    return;

  const std::string request =
      "printf 'protocol=https\\nhost=example.org\\nusername=bench\\n\\n' | ";
  const std::string ours_fill = request +
                                "git -c credential.helper=" + quoted(TARNWICK_CREDENTIAL_HELPER) +
                                " credential fill > /dev/null";
  const std::string socket = (home / "cache" / "socket").string();
  const std::string cache_helper = quoted("cache --timeout=3600 --socket " + socket);
  if (shell(
          "printf 'protocol=https\\nhost=example.org\\nusername=bench\\npassword=tok-bench\\n\\n' "
          "| git -c credential.helper=" +
          cache_helper + " credential approve") != 0)
    return;
  const std::string peer_fill =
      request + "git -c credential.helper=" + cache_helper + " credential fill > /dev/null";

  const auto ours = median_ms([&](int) { return shell(ours_fill) == 0; });
  const auto peer = median_ms([&](int) { return shell(peer_fill) == 0; });
  shell("git credential-cache --socket " + quoted(socket) + " exit");
  report("git credential fill via git-credential-tarnwick (median):", ours,
         "git credential fill via git's cache helper (median):", peer);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tarnwick-account-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr)
    return 1;
  const stdfs::path home(pattern);
  ::setenv("HOME", pattern, 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_TERMINAL_PROMPT", "0", 1);

  bench_keys(home);
  bench_fill(home);
  std::error_code ignored;
  stdfs::remove_all(home, ignored);
  return 0;
}
