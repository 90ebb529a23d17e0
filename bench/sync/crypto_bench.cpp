// What the vault-key commands cost with the default settings: create,
// unlock and change-password through the command table (ms each, the first
// run and the median of runs), next to libsodium's own Argon2id with the same costs; and sealing
// and opening 1 KiB and 1 MiB items (MB/s) through the library and through
// the command table with its JSON byte arrays, next to libsodium's AEAD
// called directly.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "tarnwick/sync/crypto/crypto.h"
#include "tarnwick/testing/headless_shell.h"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;
using json::Json;
namespace crypto = tarnwick::sync::crypto;

// The first run pays for fresh pages of working memory (until the allocator
// keeps them), later runs reuse them: both are worth seeing.
struct Timing {
  double first_ms;
  double median_ms;
};

// runs must be at least 1, since front() needs an element. With 9 runs the median is times[4], the
// fifth smallest.
Timing timed(int runs, const std::function<void()>& once) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    once();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // Copied out before the sort, which loses the order of the runs.
  const double first = times.front();
  std::sort(times.begin(), times.end());
  return {first, times[times.size() / 2]};
}

// Counts decimal megabytes: 20000 rounds of 1024 bytes are 20.48 MB, so 0.01 s would give 2048
// MB/s. The size becomes a double first, so the product cannot overflow an integer.
double mb_per_s(std::size_t bytes, int rounds, const std::function<void()>& once) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i)
    once();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(bytes) * rounds / seconds / 1e6;
}

// Ends the whole process on the first failure, so no figure is printed for an operation that did
// not succeed. Unlike assert, it also works in builds with NDEBUG.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
}

}  // namespace

int main() {
  // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, hence the
  // test for >= 0. It has to come before the direct libsodium calls below.
  require(sodium_init() >= 0, "libsodium");
  auto shell = testing::HeadlessShell::start({});
  require(shell.has_value(), "start-up");
  // The timings taken through this include building the JSON arguments and copying the reply's
  // value, not just the command's own work.
  auto invoke = [&](std::string_view name, Json args) {
    auto reply = (*shell)->invoke(name, std::move(args));
    require(reply.ok, std::string(name).c_str());
    return reply.value;
  };
  constexpr int kRuns = 9;

  Json envelope;
  const Timing create = timed(kRuns, [&] {
    // Each run overwrites the envelope; the last one is what the unlock and password runs below
    // use, so creation has to come first.
    envelope = invoke("sync_create_vault_key", {{"vaultId", "v"}, {"password", "horse staple"}});
  });
  const Timing unlock = timed(kRuns, [&] {
    invoke("sync_unlock_vault",
           {{"vaultId", "v"}, {"envelope", envelope}, {"password", "horse staple"}});
  });
  const Timing change = timed(kRuns, [&] {
    // The returned envelope is dropped on purpose of the loop: every run starts again from the
    // same old envelope, for which "horse staple" is still the current password.
    invoke("sync_change_vault_password", {{"vaultId", "v"},
                                          {"envelope", envelope},
                                          {"currentPassword", "horse staple"},
                                          {"newPassword", "battery"}});
  });
  unsigned char salt[crypto_pwhash_SALTBYTES] = {};
  unsigned char derived[32];
  const Timing sodium_derive = timed(kRuns, [&] {
    // The password length is 12 without the terminating zero, and the memory limit is in bytes:
    // 19456 * 1024 is the 19456 KiB printed below. The all-zero salt does not matter for a timing.
    require(crypto_pwhash(derived, sizeof derived, "horse staple", 12, salt, 2, 19456u * 1024,
                          crypto_pwhash_ALG_ARGON2ID13) == 0,
            "crypto_pwhash");
  });
  std::printf("key derivations (19456 KiB, 2 passes, 1 lane), ms:   first   median of %d\n", kRuns);
  const auto row = [](const char* what, const Timing& t, const char* note) {
    std::printf("  %-28s %10.2f %10.2f   (%s)\n", what, t.first_ms, t.median_ms, note);
  };
  // The notes in the last column are fixed text, not measurements, so they need changing by hand
  // if a command's number of derivations changes.
  row("sync_create_vault_key", create, "1 derivation");
  row("sync_unlock_vault", unlock, "1 derivation");
  row("sync_change_vault_password", change, "3 derivations");
  row("libsodium crypto_pwhash", sodium_derive, "peer, 1 derivation");
  std::printf("\n");

  const auto key = crypto::SecretKey::random();
  const crypto::CipherContext context{"v", "item", "rev", "Note", 1};
  // The same five values as in the struct above, for the commands; the aad string further down
  // spells them out again. Change all three together to keep the columns comparable.
  const Json context_json = {{"vaultId", "v"},
                             {"itemId", "item"},
                             {"revisionId", "rev"},
                             {"itemKind", "Note"},
                             {"keyGeneration", 1}};
  std::printf("sealing and opening, MB/s:       library    command(JSON)   libsodium\n");
  // The rounds keep the volumes in the same range: about 20.5 MB in small items and 41.9 MB in
  // large ones. Only the first pair names its type, and the second takes it from there.
  for (const auto& [size, rounds] : {std::pair<std::size_t, int>{1024, 20000}, {1 << 20, 40}}) {
    const std::vector<std::uint8_t> plaintext(size, 0x61);
    // Sealed once outside the timing, so that the library's open figure covers opening alone.
    auto box = crypto::seal(plaintext, key, context);
    require(box.has_value(), "seal");
    const double seal_lib = mb_per_s(
        size, rounds, [&] { require(crypto::seal(plaintext, key, context).has_value(), "seal"); });
    const double open_lib = mb_per_s(
        size, rounds, [&] { require(crypto::open(*box, key, context).has_value(), "open"); });

    // The command path gets a twentieth of the rounds, 1000 and 2, and max keeps at least one if
    // rounds drops below 20. The rate divides by its own volume, so the columns still compare.
    const int command_rounds = std::max(1, rounds / 20);
    // The conversion to a JSON array happens once, outside the timing, but copying that array into
    // the arguments is timed in each round.
    const Json plaintext_json = plaintext;
    Json sealed;
    const double seal_cmd = mb_per_s(size, command_rounds, [&] {
      // The last result is kept as the input of sync_open, so sealing must run before opening.
      // These commands are given a vault id and no key, unlike the library calls.
      sealed = invoke("sync_seal",
                      {{"vaultId", "v"}, {"plaintext", plaintext_json}, {"context", context_json}});
    });
    const double open_cmd = mb_per_s(size, command_rounds, [&] {
      invoke("sync_open", {{"vaultId", "v"}, {"sealed", sealed}, {"context", context_json}});
    });

    // The sealed output is 16 bytes longer than the plaintext, for the Poly1305 tag.
    std::vector<unsigned char> out(size + 16), back(size);
    // One fixed nonce serves all rounds, so this figure contains no nonce generation and the
    // decryption below can use the same value.
    unsigned char nonce[12] = {};
    const unsigned char aad[] = "tarnwick.item.v1|v|item|rev|Note|1";
    unsigned long long length = 0;
    const double seal_raw = mb_per_s(size, rounds, [&] {
      // sizeof aad - 1 leaves out the terminating zero. Both directions must pass the same bytes,
      // or the tag check in the decryption fails.
      crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &length, plaintext.data(), size, aad,
                                                sizeof aad - 1, nullptr, nonce, key.bytes().data());
    });
    const double open_raw = mb_per_s(size, rounds, [&] {
      // Opens what the last encryption left in out, so it depends on seal_raw having run;
      // out.size() covers ciphertext and tag together.
      require(crypto_aead_chacha20poly1305_ietf_decrypt(back.data(), &length, nullptr, out.data(),
                                                        out.size(), aad, sizeof aad - 1, nonce,
                                                        key.bytes().data()) == 0,
              "decrypt");
    });
    // Any size other than 1024 is labelled 1 MiB, so a further entry in the size list needs its
    // own label here.
    const char* label = size == 1024 ? "1 KiB" : "1 MiB";
    std::printf("  seal %-6s                  %9.1f  %12.1f  %10.1f\n", label, seal_lib, seal_cmd,
                seal_raw);
    std::printf("  open %-6s                  %9.1f  %12.1f  %10.1f\n", label, open_lib, open_cmd,
                open_raw);
  }
  return 0;
}
