// The largest sequential editing trace as the changes one peer's edits
// make: one single-op change per patch (a text insert, or a deletion of the
// run of element ids it removes), counters and lamports running on, each
// change depending on the one before. The inserted texts go to `arena`.
#pragma once

#include <string>
#include <vector>

#include "../trace_input.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/op/list_op.h"
#include "tarnwick/json/json.h"

namespace dorv::internal::bench {

constexpr common::PeerID kTracePeer = 7;
constexpr const char* kDefaultTrace =
    "/work/shared/bench-data/editing-traces/automerge-paper.json.gz";

using dorv::bench::read_gzip;
using dorv::bench::unicode_len;

struct TraceChanges {
  std::vector<Change> changes;
  common::Counter atoms = 0;
  std::size_t inserted_bytes = 0;
  std::size_t final_bytes = 0;
};

inline TraceChanges trace_changes(const char* path, SharedArena& arena, ContainerIdx text) {
  const auto trace = tarnwick::json::parse_strict(read_gzip(path));
  if (!trace) {
    std::fprintf(stderr, "bad trace: %s\n", trace.error().c_str());
    std::exit(1);
  }
  TraceChanges out;
  // The document's element ids, to name what a deletion removes.
  std::vector<common::Counter> element_ids;
  common::Counter& counter = out.atoms;
  for (const auto& txn : (*trace)["txns"]) {
    for (const auto& patch : txn["patches"]) {
      const auto pos = patch[0].get<std::int64_t>();
      const auto deleted = patch[1].get<std::int64_t>();
      const auto inserted = patch[2].get<std::string>();
      Change c;
      c.id = {kTracePeer, counter};
      c.lamport = static_cast<common::Lamport>(counter);
      if (counter > 0) {
        c.deps = Frontiers(common::ID{kTracePeer, counter - 1});
      }
      if (deleted > 0) {
        // Deleting forward from pos: the ids of the deleted run, when they
        // ascend, make one span.
        const auto first = element_ids.begin() + pos;
        const common::Counter id_start = *first;
        element_ids.erase(first, first + deleted);
        c.ops.push(
            Op(counter, text,
               InnerListOp(DeleteSpanWithId{common::ID{kTracePeer, id_start}, {pos, deleted}})));
        counter += static_cast<common::Counter>(deleted);
      } else {
        out.inserted_bytes += inserted.size();
        const auto stored = arena.alloc_str_with_slice(inserted);
        const auto len = static_cast<std::uint32_t>(unicode_len(inserted));
        c.ops.push(Op(counter, text,
                      InnerListOp(list_op::InsertText{stored.bytes, stored.unicode.start, len,
                                                      static_cast<std::uint32_t>(pos)})));
        for (std::uint32_t k = 0; k < len; ++k) {
          element_ids.insert(element_ids.begin() + pos + k,
                             counter + static_cast<common::Counter>(k));
        }
        counter += static_cast<common::Counter>(len);
      }
      out.changes.push_back(std::move(c));
    }
  }
  out.final_bytes = (*trace)["endContent"].get<std::string>().size();
  return out;
}

}  // namespace dorv::internal::bench
