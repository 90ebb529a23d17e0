// Building the associated data of items and wrapped keys and the message of a
// path token.
#include "detail/messages.h"

#include <string>

#include "tarnwick/sync/crypto/records.h"
#include "tarnwick/unicode/unicode.h"

namespace tarnwick::sync::crypto {
namespace {

// Builds the byte strings that tie ciphertexts and path tokens to their context: a label, then
// fields joined by "|". Ids are lower-cased and paths put in NFC, so spellings that differ only in
// that way give the same bytes. The two builders in detail cannot report an error, so their
// callers run check_text_size first; CipherContext::associated_data runs it itself.
void append(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

namespace detail {

std::expected<void, SyncCryptoError> check_text_size(std::string_view text, std::string_view what) {
  // A text of exactly max_text_size bytes still passes.
  if (text.size() > unicode::max_text_size)
    return std::unexpected(SyncCryptoError::invalid_key(std::string(what) + " is too long"));
  return {};
}

std::vector<std::uint8_t> vault_key_associated_data(std::string_view vault_id,
                                                    std::uint32_t key_generation) {
  // Vault id "AB" with generation 3 gives "tarnwick.vault-key.v1|ab|3".
  std::vector<std::uint8_t> out;
  append(out, vault_key_label);
  append(out, unicode::lower(vault_id));
  append(out, "|");
  append(out, std::to_string(key_generation));
  return out;
}

std::vector<std::uint8_t> path_token_message(std::string_view relative_path,
                                             std::string_view vault_id) {
  std::vector<std::uint8_t> out;
  append(out, path_label);
  append(out, unicode::lower(vault_id));
  append(out, "|");
  append(out, unicode::nfc(relative_path));
  return out;
}

}  // namespace detail

std::expected<std::vector<std::uint8_t>, SyncCryptoError> CipherContext::associated_data() const {
  for (std::string_view field : {vault_id, item_id, revision_id, item_kind}) {
    // Without this, neighbouring fields "a|b" and "c" would join to the same bytes as "a" and
    // "b|c".
    if (field.find('|') != std::string_view::npos)
      return std::unexpected(SyncCryptoError::invalid_key("context fields must not contain |"));
    if (auto size = detail::check_text_size(field, "context field"); !size)
      return std::unexpected(std::move(size.error()));
  }
  std::vector<std::uint8_t> out;
  append(out, detail::item_label);
  append(out, unicode::lower(vault_id));
  append(out, "|");
  append(out, unicode::lower(item_id));
  append(out, "|");
  append(out, unicode::lower(revision_id));
  append(out, "|");
  // Not lower-cased, so kinds that differ only in case give different bytes.
  append(out, item_kind);
  append(out, "|");
  append(out, std::to_string(key_generation));
  return out;
}

}  // namespace tarnwick::sync::crypto
