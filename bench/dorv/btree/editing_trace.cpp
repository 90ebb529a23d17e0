// Reading editing traces: gunzip, then the JSON of the trace format
// ({ endContent, txns: [{ patches: [[pos, deleted, text], ...] }] }).
#include "editing_trace.h"

#include <zlib.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace dorv::btree::bench {
namespace {

// Turns a compressed trace file into a flat list of patches and supplies the UTF-8 counting that
// goes with it. The whole file is unpacked into memory, parsed, checked for its two top-level keys
// and then walked patch by patch; a failure at one of these stages comes back as an error string.
// Patch order is kept but transaction boundaries are not. Counting relies on UTF-8 continuation
// bytes having the form 10xxxxxx.
std::expected<std::string, std::string> gunzip(const std::filesystem::path& file) {
  const std::unique_ptr<gzFile_s, int (*)(gzFile)> in(gzopen(file.c_str(), "rb"), gzclose);
  if (!in)
    return std::unexpected("cannot open " + file.string());
  std::string out;
  char buffer[1 << 16];
  int n;
  while ((n = gzread(in.get(), buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  // `gzread` gives 0 at the end of the data and a negative number on error; both stop the loop, so
  // the sign is checked afterwards.
  if (n < 0)
    return std::unexpected("cannot decompress " + file.string());
  return out;
}

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  }
  return true;
}

}  // namespace

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  // Counts the bytes that start a character: "é" is C3 A9, and A9 & C0 is 80, so only C3 adds one.
  for (const char c : text)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::size_t utf8_byte_offset(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Tested only at a starting byte, so the offset never falls inside a character. For "aéb"
      // and 2, "a" and "é" use up the count and "b" returns 3. A count past the end yields the
      // text's size.
      if (chars == 0)
        return i;
      --chars;
    }
  }
  return i;
}

std::expected<EditingTrace, std::string> read_editing_trace(const std::filesystem::path& file) {
  const std::expected<std::string, std::string> raw = gunzip(file);
  if (!raw)
    return std::unexpected(raw.error());
  // With the last argument false, malformed JSON gives a discarded value instead of an exception.
  const nlohmann::json doc = nlohmann::json::parse(*raw, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("txns") ||
      !doc.contains("endContent"))
    return std::unexpected(file.string() + " is not a sequential editing trace");
  EditingTrace trace;
  try {
    trace.end_content = doc.at("endContent").get<std::string>();
    trace.ascii = is_ascii(trace.end_content);
    for (const nlohmann::json& txn : doc.at("txns")) {
      for (const nlohmann::json& p : txn.at("patches")) {
        Patch patch{p.at(0).get<std::size_t>(), p.at(1).get<std::size_t>(),
                    p.at(2).get<std::string>(), 0};
        patch.inserted_chars = utf8_length(patch.inserted);
        // The end content alone can't decide this, since a non-ASCII character may be inserted and
        // later deleted.
        trace.ascii = trace.ascii && is_ascii(patch.inserted);
        trace.patches.push_back(std::move(patch));
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(file.string() + ": " + e.what());
  }
  return trace;
}

}  // namespace dorv::btree::bench
