// The ten vault-key and sealing commands through the real command table and
// the state start-up registers.
#include <gtest/gtest.h>

#include "tarnwick/command/conformance.h"
#include "tarnwick/sync/crypto/crypto.h"
#include "tarnwick/sync/keys/unlocked_vaults.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::sync::keys {
namespace {

using json::Json;
using tarnwick::testing::HeadlessShell;
using tarnwick::testing::Reply;

// Tests compare this whole object with the reply, so a changed detail text fails them as surely as
// a changed kind.
Json error(std::string_view kind, std::string_view detail) {
  return Json{{"kind", kind}, {"detail", detail}};
}

// This kind carries no detail field. Since replies are compared whole, one that added a reason for
// the failure would no longer match.
const Json kAuthenticationFailed = Json{{"kind", "authenticationFailed"}};

// Sealing and opening must be given the same context, so the item fields are fixed here and only
// the vault and generation vary. The generation stays 1 in the calls below, even where the
// envelope in use has a higher one.
Json context(std::string vault, std::uint32_t generation = 1) {
  return Json{{"vaultId", vault},
              {"itemId", "item-1"},
              {"revisionId", "rev-1"},
              {"itemKind", "Note"},
              {"keyGeneration", generation}};
}

// The commands take bytes as an array of numbers, not as a string: "abc" becomes [97, 98, 99].
Json bytes(std::string_view text) {
  return Json(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Each test gets its own shell and its own directories, so no unlocked key carries over from one
// test to another. The helpers all go through invoke; ok and failure add the check on how the
// command ended.
class KeyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessShell::Options options;
    options.dirs.data = temp_ / "data";
    options.dirs.cache = temp_ / "cache";
    auto started = HeadlessShell::start(std::move(options));
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use shell_
    // without checking it for null.
    ASSERT_TRUE(started) << started.error();
    shell_ = std::move(*started);
  }

  Reply invoke(std::string_view name, Json args = Json::object()) {
    return shell_->invoke(name, std::move(args));
  }
  // The reply's value, failing the test when the command failed.
  Json ok(std::string_view name, Json args) {
    Reply reply = invoke(name, std::move(args));
    // The googletest ASSERT macros need a function returning void, so this check is non-fatal.
    // After an unexpected error the caller goes on with the error value, and later expectations
    // may fail as a consequence.
    EXPECT_TRUE(reply.ok) << name << ": " << reply.value.dump();
    return reply.value;
  }
  Json failure(std::string_view name, Json args) {
    Reply reply = invoke(name, std::move(args));
    EXPECT_FALSE(reply.ok) << name << ": " << reply.value.dump();
    return reply.value;
  }

  // Returns the envelope and leaves the vault unlocked under the new key, so a test that needs a
  // locked vault has to lock it afterwards.
  Json create(std::string vault, std::string password) {
    return ok("sync_create_vault_key", {{"vaultId", vault}, {"password", password}});
  }
  Json seal(std::string vault, std::string_view text) {
    return ok("sync_seal",
              {{"vaultId", vault}, {"plaintext", bytes(text)}, {"context", context(vault)}});
  }
  // Returns the reply unchecked, because callers expect plaintext in some places and an error in
  // others and compare its value directly.
  Reply open(std::string vault, const Json& sealed) {
    return invoke("sync_open",
                  {{"vaultId", vault}, {"sealed", sealed}, {"context", context(vault)}});
  }
  bool unlocked(std::string vault) {
    return ok("sync_vault_is_unlocked", {{"vaultId", vault}}).get<bool>();
  }

  // Declared before shell_ so that it is destroyed after it: the shell's directories must outlast
  // the shell.
  testing::TempDir temp_;
  std::unique_ptr<HeadlessShell> shell_;
};

TEST_F(KeyCommands, AllTenAreBoundAsListed) {
  for (const char* name :
       {"sync_create_vault_key", "sync_unlock_vault", "sync_lock_vault", "sync_vault_is_unlocked",
        "sync_change_vault_password", "sync_kdf_baseline", "sync_seal", "sync_open", "sync_hash",
        "sync_path_token"}) {
    // The lookup must be checked for null before the conformance check dereferences the command.
    const auto* command = shell_->table().find(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_TRUE(command::conformance_problems(*command).empty()) << name;
  }
  // The sealing commands depend on this state being registered at start-up, so its absence is
  // reported here by itself.
  ASSERT_NE(shell_->states().get<UnlockedVaults>(), nullptr);
}

TEST_F(KeyCommands, CreateSealOpenLockUnlock) {
  EXPECT_FALSE(unlocked("ABC")) << "every vault starts locked";
  const Json envelope = create("ABC", "pw");
  EXPECT_EQ(envelope["envelopeVersion"], 1);
  EXPECT_EQ(envelope["kdf"], "argon2id");
  EXPECT_EQ(envelope["kdfParams"],
            Json({{"memoryKib", 19456}, {"iterations", 2}, {"parallelism", 1}}));
  EXPECT_EQ(envelope["salt"].size(), 16u);
  EXPECT_EQ(envelope["keyGeneration"], 1);
  // The wrapped key is a 12-byte nonce, the 32-byte vault key and a 16-byte tag, 60 bytes
  // together.
  EXPECT_EQ(envelope["sealedCombined"].size(), 60u);
  EXPECT_TRUE(unlocked("ABC"));

  // Ids are taken exactly as received.
  EXPECT_FALSE(unlocked("abc"));
  // The context names abc as well, so the refusal comes from the missing key and not from a
  // context that disagrees with the vault id.
  EXPECT_EQ(failure("sync_seal",
                    {{"vaultId", "abc"}, {"plaintext", bytes("x")}, {"context", context("abc")}}),
            error("invalidKey", "vault abc is locked"));

  const Json box = seal("ABC", "# Note");
  EXPECT_EQ(box["algorithm"], "chaChaPoly");
  // Nonce, the six bytes of "# Note" and the tag: 34 bytes, so a box is 28 bytes longer than its
  // plaintext.
  EXPECT_EQ(box["sealedCombined"].size(), 12u + 6u + 16u);
  EXPECT_EQ(open("ABC", box).value, bytes("# Note"));

  // The reply tells whether a key was held. The first lock drops it and answers true; the second
  // finds nothing and answers false without being an error.
  EXPECT_TRUE(ok("sync_lock_vault", {{"vaultId", "ABC"}}).get<bool>());
  EXPECT_FALSE(ok("sync_lock_vault", {{"vaultId", "ABC"}}).get<bool>());
  EXPECT_FALSE(unlocked("ABC"));
  // A locked vault answers invalidKey, which callers can tell apart from the authenticationFailed
  // of a wrong password or a wrong key.
  EXPECT_EQ(open("ABC", box).value, error("invalidKey", "vault ABC is locked"));
  EXPECT_EQ(failure("sync_path_token", {{"vaultId", "ABC"}, {"relativePath", "a.md"}}),
            error("invalidKey", "vault ABC is locked"));

  // The password differs from the right one only in case, so this also shows that case is not
  // folded.
  EXPECT_EQ(failure("sync_unlock_vault",
                    {{"vaultId", "ABC"}, {"envelope", envelope}, {"password", "PW"}}),
            kAuthenticationFailed);
  EXPECT_FALSE(unlocked("ABC"));
  EXPECT_EQ(
      ok("sync_unlock_vault", {{"vaultId", "ABC"}, {"envelope", envelope}, {"password", "pw"}}),
      Json({{"keyGeneration", 1}}));
  // The box was sealed before the lock. That it opens again shows the envelope gave back the same
  // vault key, not a new one.
  EXPECT_EQ(open("ABC", box).value, bytes("# Note"));

  // A failed unlock leaves the key that was held.
  EXPECT_EQ(failure("sync_unlock_vault",
                    {{"vaultId", "ABC"}, {"envelope", envelope}, {"password", "no"}}),
            kAuthenticationFailed);
  EXPECT_EQ(open("ABC", box).value, bytes("# Note"));
}

TEST_F(KeyCommands, NeverUnlockedLocksToFalse) {
  EXPECT_FALSE(ok("sync_lock_vault", {{"vaultId", "never"}}).get<bool>());
}

TEST_F(KeyCommands, UnlockAnswersTheEnvelopesGeneration) {
  const auto key = crypto::SecretKey::random();
  // The envelope is made directly, with generation 5 and a cost of 8 KiB, one iteration and one
  // lane, the least memory Argon2 allows for one lane. The command has to derive with the
  // envelope's own parameters: the baseline cost would give another wrapping key and fail.
  auto envelope = crypto::wrap_vault_key(key, "pw", "v", 5, {8, 1, 1});
  ASSERT_TRUE(envelope);
  EXPECT_EQ(ok("sync_unlock_vault",
               {{"vaultId", "v"}, {"envelope", envelope->to_json()}, {"password", "pw"}}),
            Json({{"keyGeneration", 5}}));
  // The key held is the one wrapped: what the crypto seals with it opens here.
  auto box = crypto::seal(std::vector<std::uint8_t>{1, 2}, key,
                          *crypto::CipherContext::from_json(context("v")));
  ASSERT_TRUE(box);
  // The held key came with generation 5 while both contexts say 1. The box still opens, since
  // sealing and opening were given the same context.
  EXPECT_EQ(open("v", box->to_json()).value, Json::array({1, 2}));
}

TEST_F(KeyCommands, ChangePassword) {
  const Json first = create("v", "old");
  const Json box = seal("v", "kept");
  // Locked first, so that the checks below can tell what the password change itself does to the
  // lock state: a failure must leave the vault locked, a success unlocks it.
  ok("sync_lock_vault", {{"vaultId", "v"}});

  EXPECT_EQ(failure("sync_change_vault_password", {{"vaultId", "v"},
                                                   {"envelope", first},
                                                   {"currentPassword", "wrong"},
                                                   {"newPassword", "new"}}),
            kAuthenticationFailed);
  EXPECT_FALSE(unlocked("v")) << "a failed change leaves a locked vault locked";

  // Changing the password wraps the same vault key again under a fresh salt and raises the
  // generation from 1 to 2. The box sealed before the change therefore still opens, and notes need
  // no resealing.
  const Json second = ok(
      "sync_change_vault_password",
      {{"vaultId", "v"}, {"envelope", first}, {"currentPassword", "old"}, {"newPassword", "new"}});
  EXPECT_EQ(second["keyGeneration"], 2);
  EXPECT_NE(second["salt"], first["salt"]);
  EXPECT_TRUE(unlocked("v"));
  EXPECT_EQ(open("v", box).value, bytes("kept"));

  ok("sync_lock_vault", {{"vaultId", "v"}});
  EXPECT_EQ(
      failure("sync_unlock_vault", {{"vaultId", "v"}, {"envelope", second}, {"password", "old"}}),
      kAuthenticationFailed);
  // Changing the password does not revoke earlier envelopes. Whoever keeps the first one and knows
  // its password still gets the same vault key, as the box opened next confirms.
  EXPECT_EQ(ok("sync_unlock_vault", {{"vaultId", "v"}, {"envelope", first}, {"password", "old"}}),
            Json({{"keyGeneration", 1}}))
      << "the old envelope still opens with the old password";
  EXPECT_EQ(open("v", box).value, bytes("kept"));
}

TEST_F(KeyCommands, CreatingTwiceReplacesTheHeldKey) {
  const Json first = create("v", "one");
  const Json box = seal("v", "first key");
  // Creating again for the same id makes a new key rather than wrapping the held one, so boxes
  // sealed under the first key stop opening until its envelope is unlocked again.
  const Json second = create("v", "two");
  EXPECT_EQ(open("v", box).value, kAuthenticationFailed) << "the second key is held";
  // No lock is needed in between: a successful unlock replaces whichever key is held.
  EXPECT_EQ(ok("sync_unlock_vault", {{"vaultId", "v"}, {"envelope", first}, {"password", "one"}}),
            Json({{"keyGeneration", 1}}));
  EXPECT_EQ(open("v", box).value, bytes("first key"));
  EXPECT_EQ(
      failure("sync_unlock_vault", {{"vaultId", "v"}, {"envelope", second}, {"password", "one"}}),
      kAuthenticationFailed);
}

TEST_F(KeyCommands, HashTokenAndBaseline) {
  // An empty array is valid input and gives the SHA-256 of no bytes.
  EXPECT_EQ(ok("sync_hash", {{"data", Json::array()}}),
            Json(std::vector<std::uint8_t>{0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14,
                                           0x9a, 0xfb, 0xf4, 0xc8, 0x99, 0x6f, 0xb9, 0x24,
                                           0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b, 0x93, 0x4c,
                                           0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55}));
  EXPECT_EQ(ok("sync_hash", {{"data", bytes("abc")}})[0], 0xba);

  // The dumped text is compared, which fixes the order of the keys as well as their values. The
  // unknown argument is ignored, not refused.
  EXPECT_EQ(json::dump(ok("sync_kdf_baseline", {{"anything", 1}})),
            R"({"memoryKib":19456,"iterations":2,"parallelism":1})");

  // The token command needs the vault's key, so the vault must be unlocked before the calls below.
  create("Vault-1", "pw");
  // The first path writes é as one code point, the second as e followed by a combining accent.
  // Their tokens must be equal, so the path is normalised before the token is made. The third path
  // has a small c and must differ, so case is kept.
  const Json nfc =
      ok("sync_path_token", {{"vaultId", "Vault-1"}, {"relativePath", "Caf\xC3\xA9.md"}});
  EXPECT_EQ(nfc.size(), 32u);
  EXPECT_EQ(ok("sync_path_token", {{"vaultId", "Vault-1"}, {"relativePath", "Cafe\xCC\x81.md"}}),
            nfc);
  EXPECT_NE(ok("sync_path_token", {{"vaultId", "Vault-1"}, {"relativePath", "caf\xC3\xA9.md"}}),
            nfc);
}

TEST_F(KeyCommands, ContextsWithBarsAreRefused) {
  create("v", "pw");
  // Sealed under a valid context, so the open below is refused for its context and not for a
  // damaged box. The answer is invalidKey, where a mere mismatch of contexts would have failed
  // authentication.
  const Json box = seal("v", "x");
  Json bad = context("v");
  bad["itemId"] = "item|1";
  const Json refused = error("invalidKey", "context fields must not contain |");
  EXPECT_EQ(failure("sync_seal", {{"vaultId", "v"}, {"plaintext", bytes("x")}, {"context", bad}}),
            refused);
  EXPECT_EQ(failure("sync_open", {{"vaultId", "v"}, {"sealed", box}, {"context", bad}}), refused);
}

TEST_F(KeyCommands, ArgumentsAreCheckedBeforeAnything) {
  struct Case {
    const char* command;
    Json args;
    const char* message;
  };
  const Json envelope = create("v", "pw");
  // With the vault locked, a seal or open that got past its arguments would answer that the vault
  // is locked, and a create or unlock that ran would show in the last check.
  ok("sync_lock_vault", {{"vaultId", "v"}});
  Json short_salt = envelope;
  short_salt["salt"] = "AAAA";
  // Argument errors are plain strings that name the argument and the command, unlike the kind and
  // detail objects of commands that ran. Structures may also come as arrays, which is why a
  // one-element envelope is refused for its length and not its type. The number 300 is refused
  // because a byte ends at 255.
  const Case cases[] = {
      {"sync_create_vault_key",
       {{"password", "pw"}},
       "invalid args `vaultId` for command `sync_create_vault_key`: command "
       "sync_create_vault_key missing required key vaultId"},
      {"sync_create_vault_key",
       {{"vaultId", 7}, {"password", "pw"}},
       "invalid args `vaultId` for command `sync_create_vault_key`: invalid type: integer `7`, "
       "expected a string"},
      {"sync_unlock_vault",
       {{"vaultId", "v"}, {"envelope", short_salt}, {"password", "pw"}},
       "invalid args `envelope` for command `sync_unlock_vault`: invalid type: string \"AAAA\", "
       "expected a sequence"},
      {"sync_unlock_vault",
       {{"vaultId", "v"}, {"envelope", Json::array({1})}, {"password", "pw"}},
       "invalid args `envelope` for command `sync_unlock_vault`: invalid length 1, expected "
       "struct VaultKeyEnvelope with 6 elements"},
      {"sync_seal",
       {{"vaultId", "v"}, {"plaintext", Json::array({300})}, {"context", context("v")}},
       "invalid args `plaintext` for command `sync_seal`: invalid value: integer `300`, expected "
       "u8"},
      {"sync_open",
       {{"vaultId", "v"}, {"sealed", Json::object()}, {"context", context("v")}},
       "invalid args `sealed` for command `sync_open`: missing field `envelopeVersion`"},
      {"sync_open",
       {{"vaultId", "v"},
        {"sealed", crypto::SealedBox{1, "chaChaPoly", 1, {}}.to_json()},
        {"context", "c"}},
       "invalid args `context` for command `sync_open`: invalid type: string \"c\", expected "
       "struct CipherContext"},
      {"sync_hash",
       {{"data", "abc"}},
       "invalid args `data` for command `sync_hash`: invalid type: string \"abc\", expected a "
       "sequence"},
      {"sync_change_vault_password",
       {{"vaultId", "v"}, {"envelope", envelope}, {"currentPassword", "pw"}},
       "invalid args `newPassword` for command `sync_change_vault_password`: command "
       "sync_change_vault_password missing required key newPassword"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure(c.command, c.args), Json(c.message)) << c.command;
  EXPECT_FALSE(unlocked("v")) << "no refused call unlocked anything";
}

}  // namespace
}  // namespace tarnwick::sync::keys
