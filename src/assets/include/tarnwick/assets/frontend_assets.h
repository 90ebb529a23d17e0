// The embedded front end: a static table of brotli-compressed files keyed by
// their path below the front end's build output ("/index.html",
// "/assets/…"), the script hash list beside it, and lookups over both. The
// table itself is generated at build time (frontend/scripts/embed-assets.mjs);
// the executable links exactly one generated table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::assets {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

// One content-security-policy source: kind "script" and a text
// "'sha256-{Base64 of the digest}'".
struct CspHash {
  std::string_view kind;
  std::string_view text;
};

// The hash of one inline script of the page `page`.
struct PageHash {
  std::string_view page;
  CspHash hash;
};

// The generated layout: entries in index order; `slots` has a power-of-two
// size, each slot 0 (free) or entry number + 1, placed by FNV-1a-64 of the
// key started from `hash_key`, with linear probing.
struct AssetTable {
  std::uint64_t hash_key;
  std::span<const AssetEntry> entries;
  std::span<const std::uint32_t> slots;
  std::span<const CspHash> script_hashes;
  std::span<const PageHash> page_hashes;
};

// Defined by the generated table that the executable links.
const AssetTable& embedded_table();

class FrontendAssets {
 public:
  explicit FrontendAssets(const AssetTable& table) : table_(&table) {}

  // The decompressed bytes of `key`; nothing for an absent key or a value that
  // does not decompress. Decompresses anew on every call.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // The hashes of the page's own inline scripts followed by every script
  // hash.
  std::vector<CspHash> csp_hashes(std::string_view page_key) const;

  // Every (key, compressed value) pair, in table order.
  std::span<const AssetEntry> iter() const { return table_->entries; }

  const AssetEntry* find(std::string_view key) const;

 private:
  const AssetTable* table_;
};

// The assets of the linked table.
inline FrontendAssets embedded_frontend() {
  return FrontendAssets(embedded_table());
}

// FNV-1a-64 of `text` started from `hash_key`, as the generator places keys.
std::uint64_t asset_key_hash(std::uint64_t hash_key, std::string_view text);

}  // namespace tarnwick::assets
