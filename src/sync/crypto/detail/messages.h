// The byte strings that the cipher and the MAC are bound to, and the three
// labels that keep their uses apart. The labels are the same on every device
// that shares items, envelopes or tokens; changing one makes everything made
// before unreadable.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "tarnwick/sync/crypto/error.h"

namespace tarnwick::sync::crypto::detail {

inline constexpr std::string_view item_label = "tarnwick.item.v1|";            // 17 bytes
inline constexpr std::string_view vault_key_label = "tarnwick.vault-key.v1|";  // 22 bytes
inline constexpr std::string_view path_label = "tarnwick.path.v1|";            // 17 bytes

static_assert(item_label.size() == 17 && vault_key_label.size() == 22 && path_label.size() == 17);

// The vault-key label, the vault id lower-cased, "|", the generation in
// decimal.
std::vector<std::uint8_t> vault_key_associated_data(std::string_view vault_id,
                                                    std::uint32_t key_generation);

// The path label, the vault id lower-cased, "|", the path in NFC.
std::vector<std::uint8_t> path_token_message(std::string_view relative_path,
                                             std::string_view vault_id);

// invalidKey "{what} is too long" when `text` exceeds what the Unicode forms
// take.
std::expected<void, SyncCryptoError> check_text_size(std::string_view text, std::string_view what);

}  // namespace tarnwick::sync::crypto::detail
