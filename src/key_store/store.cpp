// The process's credential store and the entry for an account: which store the
// secret store runs on (installed once at start-up, or replaced in tests), and
// the refusal of blank account names and of names holding a NUL.
#include <cstdint>
#include <mutex>

#include "tarnwick/key_store/key_store.h"
#include "tarnwick/platform/secret_service.h"

namespace tarnwick::key_store {
namespace {

struct InstalledStore {
  std::mutex mutex;
  std::shared_ptr<platform::CredentialStore> store;
  // Why there is none: the installation's failure text.
  std::string missing_text = "no credential store is installed";
};

InstalledStore& installed() {
  static InstalledStore instance;
  return instance;
}

// Unicode White_Space, as UTF-8 code points.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// True when the text holds nothing but white space. Bytes that do not start a
// white-space character count as content.
bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t c = lead;
    std::size_t length = 1;
    if (lead >= 0xE0 && lead < 0xF0 && i + 2 < text.size()) {
      c = ((lead & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
          (static_cast<unsigned char>(text[i + 2]) & 0x3F);
      length = 3;
    } else if (lead >= 0xC0 && lead < 0xE0 && i + 1 < text.size()) {
      c = ((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      length = 2;
    }
    if (!is_white_space(c))
      return false;
    i += length;
  }
  return true;
}

}  // namespace

std::expected<void, KeyStoreError> install() {
  auto store = platform::open_secret_service();
  std::lock_guard lock(installed().mutex);
  if (!store) {
    installed().store = nullptr;
    installed().missing_text = store.error();
    return std::unexpected(KeyStoreError::unavailable(store.error()));
  }
  installed().store = std::move(*store);
  return {};
}

void install_at_startup(std::FILE* err) {
  auto result = install();
  if (!result)
    std::fprintf(err, "Tarnwick: %s\n", result.error().display().c_str());
}

void use_store(std::shared_ptr<platform::CredentialStore> store) {
  std::lock_guard lock(installed().mutex);
  installed().store = std::move(store);
}

std::expected<Entry, KeyStoreError> entry(std::string_view account) {
  if (is_blank(account))
    return std::unexpected(KeyStoreError::failed("an account name is required"));
  // The credential store keeps names as C text: a NUL would cut the name
  // short and reach another account's item.
  if (account.find('\0') != std::string_view::npos)
    return std::unexpected(KeyStoreError::failed("an account name cannot hold a NUL character"));
  std::lock_guard lock(installed().mutex);
  if (!installed().store)
    return std::unexpected(KeyStoreError::unavailable(installed().missing_text));
  return Entry{installed().store, std::string(account)};
}

}  // namespace tarnwick::key_store
