// Base64 encoder and strict decoder.
#include "tarnwick/json/base64.h"

#include <array>

namespace tarnwick::json {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Entries outside the alphabet stay -1, so one sign test in the decoder tells a symbol from
// anything else. The 64 symbols map to their positions, "A" to 0 and "/" to 63; "=" also stays at
// -1 and needs its own check there.
constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table)
    entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kDecode = make_decode_table();

std::string symbol_error(std::string_view what, char symbol, std::size_t offset) {
  return std::string(what) + " " + std::string(1, symbol) + ", offset " + std::to_string(offset) +
         ".";
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups of three bytes, four symbols each: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The lone byte sits at the top of the 24 bits, so its last two bits are followed by zeros.
    // "A" (0x41) splits into 16 and 16, which gives "QQ==".
    const std::uint32_t n = bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::unexpected(std::string("Invalid input length."));
  // At most two trailing "=" are taken off. A third stays within the data and is refused in the
  // loop as invalid padding, as in "====".
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=')
    padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_len = text.size() - padding;

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_len; ++i) {
    // Going through unsigned char keeps bytes above 127 from becoming negative indexes where char
    // is signed.
    const auto symbol = static_cast<unsigned char>(text[i]);
    const int value = kDecode[symbol];
    if (value < 0) {
      if (text[i] == '=')
        return std::unexpected(std::string("Invalid padding."));
      return std::unexpected(symbol_error("Invalid symbol", text[i], i));
    }
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
      // Keeps just the bits not yet output, which the check after the loop relies on. For "QR=="
      // the values 16 and 17 yield the byte 0x41 and leave four bits holding 1, so the text is
      // refused.
      accumulator &= (1u << bits) - 1;
    }
  }
  // Whatever is left over must be zero: "QQ==" is canonical, "QR==" is not.
  if (bits > 0 && accumulator != 0)
    return std::unexpected(symbol_error("Invalid last symbol", text[data_len - 1], data_len - 1));
  return out;
}

}  // namespace tarnwick::json
