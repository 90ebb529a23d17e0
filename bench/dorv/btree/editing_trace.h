// A sequential editing trace: the patches of every transaction in order, each
// a position and a count of deleted characters (Unicode scalar values) and
// the inserted text (UTF-8), and the text the trace must end with.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace dorv::btree::bench {

struct Patch {
  std::size_t pos = 0;
  std::size_t deleted = 0;
  std::string inserted;
  std::size_t inserted_chars = 0;
};

struct EditingTrace {
  std::vector<Patch> patches;
  std::string end_content;
  bool ascii = true;  // every inserted text and the end content
};

// Reads a gzip-compressed trace file; the error says what went wrong.
std::expected<EditingTrace, std::string> read_editing_trace(const std::filesystem::path& file);

// The byte offset of the `chars`-th scalar value of UTF-8 `text` (its size
// when `chars` counts them all).
std::size_t utf8_byte_offset(std::string_view text, std::size_t chars);
// The number of scalar values of UTF-8 `text`.
std::size_t utf8_length(std::string_view text);

}  // namespace dorv::btree::bench
