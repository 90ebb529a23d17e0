// Writing the OpenSSH texts of an Ed25519 key pair (format in the header).
#include "detail/openssh_key.h"

#include <span>

#include "tarnwick/json/base64.h"

namespace tarnwick::git::detail {
namespace {

constexpr std::string_view kKeyType = "ssh-ed25519";
constexpr std::size_t kLineWidth = 70;
constexpr std::size_t kBlockSize = 8;

// Appends to a buffer that is wiped whenever it lets storage go.
class Writer {
 public:
  void u32(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  void raw(std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  void raw(std::string_view text) {
    raw(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  void string(std::span<const std::uint8_t> data) {
    u32(static_cast<std::uint32_t>(data.size()));
    raw(data);
  }
  void string(std::string_view text) {
    string(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  const secure::SecureBytes& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  void pad_to_block() {
    for (std::uint8_t next = 1; bytes_.size() % kBlockSize != 0; ++next)
      bytes_.push_back(next);
  }

 private:
  secure::SecureBytes bytes_;
};

secure::SecureBytes public_blob(const std::array<std::uint8_t, 32>& public_key) {
  Writer blob;
  blob.string(kKeyType);
  blob.string(public_key);
  return blob.bytes();
}

}  // namespace

std::string openssh_public_line(const std::array<std::uint8_t, 32>& public_key,
                                std::string_view comment) {
  const auto blob = public_blob(public_key);
  std::string line = std::string(kKeyType) + " " + json::base64_encode(std::span(blob));
  if (!comment.empty())
    line += " " + std::string(comment);
  return line;
}

std::string openssh_private_file(const Ed25519Pair& pair, std::uint32_t check,
                                 std::string_view comment) {
  Writer section;
  section.u32(check);
  section.u32(check);
  section.string(kKeyType);
  section.string(pair.public_key);
  section.string(pair.secret_key);
  section.string(comment);
  section.pad_to_block();

  Writer file;
  file.raw(std::string_view("openssh-key-v1\0", 15));
  file.string("none");
  file.string("none");
  file.string("");
  file.u32(1);
  file.string(public_blob(pair.public_key));
  file.string(section.bytes());

  std::string encoded = json::base64_encode(std::span(file.bytes()));
  std::string text;
  // Reserved whole, so no partial copy is left behind by a reallocation.
  text.reserve(encoded.size() + encoded.size() / kLineWidth + 80);
  text += "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (std::size_t at = 0; at < encoded.size(); at += kLineWidth)
    text.append(encoded, at, kLineWidth).push_back('\n');
  text += "-----END OPENSSH PRIVATE KEY-----\n";
  secure::wipe(encoded);
  return text;
}

}  // namespace tarnwick::git::detail
