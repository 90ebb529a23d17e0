// Public keys and signatures of the signed-file format: vectors made here with
// libsodium, tampered copies of them, and files made by the minisign tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "signing.h"
#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/updater/signature.h"

namespace tarnwick::updater {
namespace {

using testing::bytes_of;
using testing::SigningKey;

// Replaces the `index`th line (0-based) of a file's text.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  // Splits at newlines and joins again with one after each line, so a text that lacked its last
  // newline gains one. `at` throws when the text has no line `index`, so a wrong index stops the
  // test instead of leaving the text unchanged.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    // Without a further newline, `substr` above has taken the rest and the loop ends here. A
    // newline at the very end adds no empty line to the list.
    start = end == std::string::npos ? text.size() : end + 1;
  }
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines)
    out += l + "\n";
  return out;
}

// The text must have a line `index`: once `find` returns npos, adding 1 wraps to 0 and the walk
// starts over at the first line.
std::string line_of(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i)
    start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// The decoded bytes of a Base64 line, changed by `edit`, encoded again.
std::string edited_line(const std::string& base64_line,
                        const std::function<void(std::string&)>& edit) {
  // The line must be valid Base64, since the result is used without a check. The bytes go through
  // a string so that `edit` can change their number as well as their values.
  auto bytes = json::base64_decode(base64_line);
  std::string raw(bytes->begin(), bytes->end());
  edit(raw);
  return json::base64_encode(raw);
}

struct Case {
  const char* name;
  // Changes the key file, the signature file and the signed data in place.
  std::function<void(std::string& key, std::string& signature, std::string& data)> tamper;
  // Empty: verifies; otherwise a piece of the error text.
  const char* error;
  // Compared only when `error` is not empty. Rows whose key file is already refused name Kind::key
  // instead.
  UpdaterError::Kind kind = UpdaterError::Kind::signature;
};

TEST(UpdaterSignature, TamperedKeysAndSignaturesAreRefused) {
  const std::string payload = "the new executable's bytes\n\x01\x02";
  const SigningKey other;
  // The cases are built before any signing key of the loop exists, so they capture this pointer by
  // reference; the loop must set it before it calls `tamper`.
  const SigningKey* signer = nullptr;  // the key of the case being run
  const std::vector<Case> cases = {
      {"prehashed signature", [](auto&, auto&, auto&) {}, ""},
      {"signature over the bytes themselves",
       [&](auto&, auto& s, auto& d) { s = signer->sign(d, false); }, ""},
      {"CRLF line ends",
       [](auto& k, auto& s, auto&) {
         // The insert moves the newline to at + 1, so the next search starts at at + 2. Starting
         // one earlier would find the same newline again without end.
         for (auto* text : {&k, &s})
           for (auto at = text->find('\n'); at != std::string::npos; at = text->find('\n', at + 2))
             text->insert(at, "\r");
       },
       ""},
      {"no end after the last lines",
       [](auto& k, auto& s, auto&) {
         k.pop_back();
         s.pop_back();
       },
       ""},
      {"one changed byte of the data", [](auto&, auto&, auto& d) { d[3] ^= 1; }, "does not match"},
      {"one byte more of data", [](auto&, auto&, auto& d) { d += "x"; }, "does not match"},
      {"signed by another key with another id", [&](auto&, auto& s, auto& d) { s = other.sign(d); },
       "not with the update key"},
      {"signed by another key under the same id",
       [&](auto& k, auto& s, auto& d) {
         // The key line decodes to 2 algorithm bytes, 8 id bytes and 32 key bytes, so the id
         // starts at offset 2. With the id copied, the impostor gets past the comparison of ids
         // and only the signature itself can give it away.
         SigningKey impostor;
         const auto key_bytes = json::base64_decode(line_of(k, 1)).value();
         std::copy_n(key_bytes.begin() + 2, 8, impostor.key_id().begin());
         s = impostor.sign(d);
       },
       "does not match"},
      {"trusted comment changed",
       [](auto&, auto& s, auto&) { s = with_line(s, 2, "trusted comment: timestamp:0"); },
       "trusted comment that was not signed"},
      {"global signature changed",
       [](auto&, auto& s, auto&) {
         // Flipping a bit keeps the length at 64 bytes, so the file still parses and the failure
         // has to come from checking the global signature.
         s = with_line(s, 3, edited_line(line_of(s, 3), [](std::string& b) { b[0] ^= 1; }));
       },
       "trusted comment that was not signed"},
      {"unknown signature algorithm",
       [](auto&, auto& s, auto&) {
         // Byte 1 is the second algorithm letter: "ED" becomes "EX", while id and signature stay
         // as they were.
         s = with_line(s, 1, edited_line(line_of(s, 1), [](std::string& b) { b[1] = 'X'; }));
       },
       "unknown algorithm"},
      {"signature line of 73 bytes",
       [](auto&, auto& s, auto&) {
         // A full line holds 2 + 8 + 64 = 74 bytes; dropping the last leaves 73, which is still
         // valid Base64.
         s = with_line(s, 1, edited_line(line_of(s, 1), [](std::string& b) { b.pop_back(); }));
       },
       "Base64 of 74 bytes"},
      {"signature line not Base64",
       [](auto&, auto& s, auto&) { s = with_line(s, 1, "!" + line_of(s, 1).substr(1)); },
       "Base64 of 74 bytes"},
      {"global signature of 63 bytes",
       [](auto&, auto& s, auto&) {
         s = with_line(s, 3, edited_line(line_of(s, 3), [](std::string& b) { b.pop_back(); }));
       },
       "not 64 bytes"},
      {"no trusted comment",
       [](auto&, auto& s, auto&) { s = with_line(s, 2, "comment: timestamp:1"); },
       "no trusted comment"},
      {"no untrusted comment on the signature",
       [](auto&, auto& s, auto&) { s = with_line(s, 0, "signature"); }, "untrusted comment"},
      {"three-line signature file",
       [](auto&, auto& s, auto&) { s = s.substr(0, s.rfind('\n', s.size() - 2) + 1); },
       "four-line"},
      {"key of another algorithm",
       [](auto& k, auto&, auto&) {
         // Turns "Ed" into "ED", which a signature line may carry for prehashed data but a key
         // line may not.
         k = with_line(k, 1, edited_line(line_of(k, 1), [](std::string& b) { b[1] = 'D'; }));
       },
       "not an Ed25519 key", UpdaterError::Kind::key},
      {"key line of 41 bytes",
       [](auto& k, auto&, auto&) {
         // 2 + 8 + 32 = 42 bytes make a full key line, so this one has 41.
         k = with_line(k, 1, edited_line(line_of(k, 1), [](std::string& b) { b.pop_back(); }));
       },
       "Base64 of 42 bytes", UpdaterError::Kind::key},
      {"key line not canonical Base64",
       [](auto& k, auto&, auto&) { k = with_line(k, 1, line_of(k, 1) + "="); },
       "Base64 of 42 bytes", UpdaterError::Kind::key},
      {"key file without its comment", [](auto& k, auto&, auto&) { k = line_of(k, 1) + "\n"; },
       "a comment line and a key line", UpdaterError::Kind::key},
      {"key comment not marked untrusted",
       [](auto& k, auto&, auto&) { k = with_line(k, 0, "comment: key"); },
       "not an untrusted comment", UpdaterError::Kind::key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh key pair for each case, so no case depends on what an earlier one changed.
    const SigningKey key_pair;
    signer = &key_pair;
    std::string key = key_pair.public_key_file();
    std::string data = payload;
    std::string signature = key_pair.sign(data);
    c.tamper(key, signature, data);

    // Runs the three steps in the order key, signature, verification and returns the first error.
    // A case that breaks the key file therefore reports a key error even though its signature is
    // intact. Key, signature and data are captured by reference and read after the tampering.
    const auto check = [&]() -> std::expected<void, UpdaterError> {
      auto parsed_key = parse_public_key(key);
      if (!parsed_key)
        return std::unexpected(parsed_key.error());
      auto parsed_signature = parse_signature(signature);
      if (!parsed_signature)
        return std::unexpected(parsed_signature.error());
      return verify(*parsed_key, *parsed_signature, bytes_of(data));
    };
    const auto outcome = check();
    if (std::string_view(c.error).empty()) {
      EXPECT_TRUE(outcome.has_value()) << outcome.error().message;
      continue;
    }
    // Has to stop the test here: reading `error()` of a result that holds a value is undefined.
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, c.kind);
    EXPECT_NE(outcome.error().message.find(c.error), std::string::npos) << outcome.error().message;
  }
}

// Both carriers wrap the whole file, comment lines included, in a second layer of Base64, so the
// decode functions must undo that layer before the file can be parsed.
TEST(UpdaterSignature, SettingsAndManifestCarryTheFilesInBase64) {
  const SigningKey signer;
  auto key = decode_public_key(signer.public_key_setting());
  ASSERT_TRUE(key.has_value()) << key.error().message;
  auto signature = decode_signature(json::base64_encode(signer.sign("data", false)));
  ASSERT_TRUE(signature.has_value()) << signature.error().message;
  EXPECT_FALSE(signature->prehashed);
  EXPECT_TRUE(verify(*key, *signature, bytes_of("data")).has_value());

  // "QQ" lacks the "==" that padded Base64 requires. Both decoders must return an error for each
  // of these texts.
  for (const char* bad : {"not base64!", "QQ", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decode_public_key(bad).has_value());
    EXPECT_FALSE(decode_signature(bad).has_value());
  }
}

// The id is read as a little-endian number: 0x6e is stored first and ends up as the last two
// digits, in upper-case hex.
TEST(UpdaterSignature, KeyIdPrintsLastByteFirst) {
  EXPECT_EQ(key_id_text({0x6e, 0xb6, 0xae, 0xdc, 0xa5, 0x55, 0xa2, 0xc1}), "C1A255A5DCAEB66E");
}

// The release tool itself as the peer: its keys and both of its signature
// forms verify, and a changed file does not.
TEST(UpdaterSignature, FilesOfTheReleaseToolVerify) {
  tarnwick::testing::TempDir dir;
  // Without the tool the test fails here rather than being skipped.
  ASSERT_EQ(std::system("command -v minisign >/dev/null"), 0) << "minisign is not installed";
  // Changes into the temporary folder first, so the file names in `arguments` are relative to it.
  // The tool's output is dropped; a result of 0 means that both the `cd` and the tool succeeded.
  const auto run = [&](const std::string& arguments) {
    const std::string command =
        "cd '" + dir.path().string() + "' && minisign " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
  };
  // -W makes a secret key without a password, so the tool does not wait for one to be typed.
  ASSERT_EQ(run("-G -W -p key.pub -s key.sec"), 0);
  const std::string payload(100'000, 'u');
  dir.write("update.bin", payload);
  // The tool signs the hash of the file by default; -l in the next call asks for the older form
  // over the bytes themselves.
  ASSERT_EQ(run("-S -s key.sec -m update.bin -t 'release 1.0.5' -x prehashed.sig"), 0);
  ASSERT_EQ(run("-S -l -s key.sec -m update.bin -t 'release 1.0.5' -x legacy.sig"), 0);

  auto key = parse_public_key(dir.read(dir / "key.pub"));
  ASSERT_TRUE(key.has_value()) << key.error().message;
  for (const auto* name : {"prehashed.sig", "legacy.sig"}) {
    SCOPED_TRACE(name);
    auto signature = parse_signature(dir.read(dir / name));
    ASSERT_TRUE(signature.has_value()) << signature.error().message;
    EXPECT_EQ(signature->prehashed, std::string_view(name) == "prehashed.sig");
    EXPECT_EQ(signature->trusted_comment, "release 1.0.5");
    EXPECT_TRUE(verify(*key, *signature, bytes_of(payload)).has_value());
    std::string changed = payload;
    // One byte in the middle changes and the length stays the same, so only the content can make
    // the check fail.
    changed[50'000] = 'v';
    EXPECT_FALSE(verify(*key, *signature, bytes_of(changed)).has_value());
  }

  // And the tool accepts the vectors these tests make.
  const SigningKey signer;
  dir.write("ours.pub", signer.public_key_file());
  dir.write("ours.sig", signer.sign(payload));
  EXPECT_EQ(run("-V -p ours.pub -m update.bin -x ours.sig"), 0);
  // Overwrites the signature with one over a byte more than update.bin holds. The tool must now
  // refuse it, which shows that the 0 above came from a real check.
  dir.write("ours.sig", signer.sign(payload + "x"));
  EXPECT_NE(run("-V -p ours.pub -m update.bin -x ours.sig"), 0);
}

}  // namespace
}  // namespace tarnwick::updater
