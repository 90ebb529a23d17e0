// Lookup and decompression of the embedded front end.
#include "tarnwick/assets/frontend_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tarnwick::assets {
namespace {

// Finds a brotli-compressed file by key in a generated hash table and inflates it anew for each
// request. find hashes the key with asset_key_hash and probes the slots, and get hands the entry
// it finds to decompress, which streams through two buffers of this size. csp_hashes takes another
// path, over the table's hash lists. The table is only read here, so calls need no particular
// order.
constexpr std::size_t kWorkBuffer = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder)
    return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(compressed.size());
  std::array<std::uint8_t, kWorkBuffer> input{};
  std::array<std::uint8_t, kWorkBuffer> output{};
  std::size_t offset = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = input.data();
  for (;;) {
    // Refilled only once the decoder has drained the buffer, since overwriting it sooner would
    // lose unread bytes. An input of 10,000 bytes arrives as 4096, 4096 and 1808.
    if (available_in == 0 && offset < compressed.size()) {
      std::size_t n = std::min(kWorkBuffer, compressed.size() - offset);
      std::copy_n(compressed.begin() + static_cast<std::ptrdiff_t>(offset), n, input.begin());
      offset += n;
      available_in = n;
      next_in = input.data();
    }
    std::size_t available_out = output.size();
    std::uint8_t* next_out = output.data();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder has moved next_out past what it wrote, so just those bytes are appended. This
    // comes before the switch because the final call can produce output too.
    out.insert(out.end(), output.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0 || offset != compressed.size())
          return std::nullopt;  // bytes after the end of the stream
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // With no input left to load, another turn would ask for more forever.
        if (offset == compressed.size())
          return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace

std::uint64_t asset_key_hash(std::uint64_t hash_key, std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull ^ hash_key;
  // Unsigned bytes keep values above 127 from being sign-extended into the upper bits of the hash.
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

const AssetEntry* FrontendAssets::find(std::string_view key) const {
  const auto& slots = table_->slots;
  if (slots.empty())
    return nullptr;
  // Works as a modulo because the size is a power of two: with 8 slots the mask is 7, so hash 29
  // starts at slot 5 and slot 7 is followed by 0.
  std::size_t mask = slots.size() - 1;
  std::size_t slot = asset_key_hash(table_->hash_key, key) & mask;
  for (std::size_t probes = 0; probes < slots.size(); ++probes, slot = (slot + 1) & mask) {
    std::uint32_t entry = slots[slot];
    // A free slot ends the run of colliding keys, so the key is absent. Otherwise the number is
    // one too high: 3 means entries[2].
    if (entry == 0)
      return nullptr;
    const AssetEntry& candidate = table_->entries[entry - 1];
    if (candidate.key == key)
      return &candidate;
  }
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> FrontendAssets::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr)
    return std::nullopt;
  return decompress(entry->compressed);
}

std::vector<CspHash> FrontendAssets::csp_hashes(std::string_view page_key) const {
  std::vector<CspHash> hashes;
  for (const PageHash& page : table_->page_hashes)
    if (page.page == page_key)
      hashes.push_back(page.hash);
  hashes.insert(hashes.end(), table_->script_hashes.begin(), table_->script_hashes.end());
  return hashes;
}

}  // namespace tarnwick::assets
