// A concurrent editing trace: transactions of several agents, each with the
// transactions it follows and patches whose positions count Unicode scalar
// values in the text as of those parents (and of the earlier patches of the
// same transaction), and the text the trace must end with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "../btree/editing_trace.h"

namespace dorv::bench {

struct ConcurrentTxn {
  std::vector<std::size_t> parents;  // indexes of earlier transactions
  std::uint32_t agent = 0;
  std::vector<btree::bench::Patch> patches;
};

struct ConcurrentTrace {
  std::vector<ConcurrentTxn> txns;
  std::string end_content;
  std::size_t agents = 0;
};

// Reads a gzip-compressed concurrent trace; the error says what went wrong.
std::expected<ConcurrentTrace, std::string> read_concurrent_trace(
    const std::filesystem::path& file);

}  // namespace dorv::bench
