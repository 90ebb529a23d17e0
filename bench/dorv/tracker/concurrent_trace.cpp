// Reading concurrent editing traces: the JSON of { kind: "concurrent",
// endContent, numAgents, txns: [{ parents, agent, patches }] }.
#include "concurrent_trace.h"

#include <nlohmann/json.hpp>

#include "../trace_input.h"

namespace dorv::bench {

// Unpacks the file, parses it and copies the transactions in file order, so an index in parents is
// also an index into txns. Text that is not JSON is answered before the try, since the parser is
// told not to throw; inside it, a missing key or a wrong type throws and becomes the returned
// error. A file that cannot be opened ends the program in read_gzip instead.
std::expected<ConcurrentTrace, std::string> read_concurrent_trace(
    const std::filesystem::path& file) {
  const nlohmann::json doc = nlohmann::json::parse(read_gzip(file.c_str()), nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || doc.value("kind", "") != "concurrent")
    return std::unexpected(file.string() + " is not a concurrent editing trace");
  ConcurrentTrace trace;
  try {
    trace.end_content = doc.at("endContent").get<std::string>();
    trace.agents = doc.at("numAgents").get<std::size_t>();
    for (const nlohmann::json& t : doc.at("txns")) {
      ConcurrentTxn txn;
      txn.agent = t.at("agent").get<std::uint32_t>();
      for (const nlohmann::json& p : t.at("parents")) {
        txn.parents.push_back(p.get<std::size_t>());
        // The transaction being read is not in txns yet, so with three stored, parents 0 to 2 pass
        // and 3, itself, is refused.
        if (txn.parents.back() >= trace.txns.size())
          return std::unexpected(file.string() + ": a transaction follows a later one");
      }
      for (const nlohmann::json& p : t.at("patches")) {
        btree::bench::Patch patch{p.at(0).get<std::size_t>(), p.at(1).get<std::size_t>(),
                                  p.at(2).get<std::string>(), 0};
        patch.inserted_chars = btree::bench::utf8_length(patch.inserted);
        txn.patches.push_back(std::move(patch));
      }
      trace.txns.push_back(std::move(txn));
    }
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(file.string() + ": " + e.what());
  }
  return trace;
}

}  // namespace dorv::bench
