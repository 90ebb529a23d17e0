// The spans the common-ancestor search works on, and its checks: whether
// tips lie in a version's history, the latest single head two versions meet
// at, and whether a version's history is cut off.
#include <algorithm>
#include <queue>
#include <set>

#include "dorv/internal/dag/common_ancestor.h"
#include "dorv/internal/op/saturating.h"
#include "span_lookup.h"

namespace dorv::internal {

using common::Counter;
using common::ID;
using common::Lamport;

Counter OrdIdSpan::ctr_last() const {
  return saturating_add(id.counter, static_cast<std::int64_t>(len) - 1);
}

bool OrdIdSpan::contains_counter(Counter counter) const {
  // Both sides are widened to 64 bits, so a span that reaches the end of the counter range does
  // not overflow.
  return id.counter <= counter &&
         std::int64_t{counter} < std::int64_t{id.counter} + std::int64_t(len);
}

std::strong_ordering operator<=>(const OrdIdSpan& a, const OrdIdSpan& b) {
  if (auto c = a.last_lamport() <=> b.last_lamport(); c != 0) {
    return c;
  }
  if (auto c = a.id.peer <=> b.id.peer; c != 0) {
    return c;
  }
  // The lengths are compared the other way round, so the shorter of two spans with the same end
  // counts as greater and leaves a max-heap first. Of lengths 3 and 5, the one of 3 comes out
  // first.
  return b.len <=> a.len;
}

// The span runs from the start of the node to the given id, not to the node's end. A node starting
// at counter 10 and the id 14 give a length of 5.
std::optional<OrdIdSpan> span_of(const NodeLookup& get, ID id) {
  const auto node = get(id);
  if (!node) {
    return std::nullopt;
  }
  const AppDagNodeInner& m = **node;
  return OrdIdSpan{m.deps, m.id_start(), static_cast<std::size_t>(id.counter - m.cnt) + 1,
                   m.lamport};
}

std::optional<std::vector<OrdIdSpan>> ids_to_ord_id_spans(const NodeLookup& get,
                                                          const Frontiers& ids) {
  std::vector<OrdIdSpan> spans;
  spans.reserve(ids.size());
  // Either all ids resolve or the whole result is nullopt. The flag is needed because for_each has
  // no way to stop early.
  bool known = true;
  ids.for_each([&](ID id) {
    if (!known) {
      return;
    }
    auto span = span_of(get, id);
    if (!span) {
      known = false;
      return;
    }
    spans.push_back(std::move(*span));
  });
  if (!known) {
    return std::nullopt;
  }
  return spans;
}

// Adds the peer's own previous operation when no listed dependency covers it: a span starting at
// counter 10 also depends on 9. If that operation cannot be looked up it is left out, while an
// unknown listed dependency makes the whole result nullopt.
std::optional<std::vector<OrdIdSpan>> deps_to_ord_id_spans(const NodeLookup& get,
                                                           const OrdIdSpan& s) {
  auto spans = ids_to_ord_id_spans(get, s.deps);
  if (!spans || s.id.counter <= 0) {
    return spans;
  }
  const ID previous{s.id.peer, s.id.counter - 1};
  const bool listed = std::any_of(spans->begin(), spans->end(),
                                  [&](const OrdIdSpan& d) { return d.contains(previous); });
  if (!listed) {
    if (auto span = span_of(get, previous)) {
      spans->push_back(std::move(*span));
    }
  }
  return spans;
}

// Searches backwards from the given version and strikes out each tip it meets. No tips gives true,
// even for an empty version, and an unknown tip gives false. Unknown ids in the version are passed
// over.
bool all_tips_covered_by_ancestors(const NodeLookup& get, const Frontiers& from,
                                   const std::vector<ID>& tips) {
  if (tips.empty()) {
    return true;
  }
  std::vector<OrdIdSpan> left;
  left.reserve(tips.size());
  for (const ID tip : tips) {
    auto span = span_of(get, tip);
    if (!span) {
      return false;
    }
    left.push_back(std::move(*span));
  }
  // An operation's ancestors have lower lamports than it has. A span that ends below the lowest
  // tip still wanted cannot lead to any tip, so the walk stops there. The bound can only rise as
  // tips are struck out.
  const auto lowest = [&] {
    Lamport m = left.front().last_lamport();
    for (const OrdIdSpan& t : left) {
      m = std::min(m, t.last_lamport());
    }
    return m;
  };
  Lamport min_lamport = lowest();
  std::vector<OrdIdSpan> stack;
  from.for_each([&](ID id) {
    if (auto span = span_of(get, id)) {
      stack.push_back(std::move(*span));
    }
  });
  std::set<ID> visited;
  while (!stack.empty()) {
    const OrdIdSpan s = std::move(stack.back());
    stack.pop_back();
    const auto before = left.size();
    // This comes before the visited test on purpose. Spans of one node share their start but can
    // differ in length, and a longer one met later may contain a tip the first did not.
    std::erase_if(left, [&](const OrdIdSpan& t) { return s.contains(t.id_last()); });
    if (left.empty()) {
      return true;
    }
    if (left.size() != before) {
      min_lamport = lowest();
    }
    if (s.last_lamport() >= min_lamport && visited.insert(s.id).second) {
      if (auto deps = deps_to_ord_id_spans(get, s)) {
        for (OrdIdSpan& d : *deps) {
          stack.push_back(std::move(d));
        }
      }
    }
  }
  return false;
}

// Expects a length of at least 2 and returns at least 1 and less than it was given, so the
// callers' loops make progress. Lamports 10 to 17 against a next end of 13 give 4, which leaves 10
// to 13. The first test keeps the subtraction from going below zero.
std::size_t shortened_span_len(const OrdIdSpan& cur, const OrdIdSpan& next) {
  if (next.last_lamport() < cur.lamport) {
    return 1;
  }
  return std::min<std::size_t>(cur.len - 1, next.last_lamport() - cur.lamport + 1);
}

// Puts both sides into one heap without telling them apart and walks back until a single span is
// left. Its last operation is the latest one that all the branches run through.
Frontiers latest_single_head_critical_version(const NodeLookup& get, const Frontiers& a,
                                              const Frontiers& b) {
  std::priority_queue<OrdIdSpan> heap;
  for (const Frontiers* side : {&a, &b}) {
    auto spans = ids_to_ord_id_spans(get, *side);
    if (!spans) {
      return {};
    }
    for (OrdIdSpan& s : *spans) {
      heap.push(std::move(s));
    }
  }
  while (!heap.empty()) {
    OrdIdSpan cur = heap.top();
    heap.pop();
    while (!heap.empty() && heap.top().id.peer == cur.id.peer &&
           heap.top().ctr_last() == cur.ctr_last()) {
      heap.pop();
    }
    if (heap.empty()) {
      return Frontiers(cur.id_last());
    }
    const OrdIdSpan& top = heap.top();
    // The next span ends inside this one, so this one is cut to the same end and the two fold
    // together in the next round.
    if (top.id.peer == cur.id.peer && cur.contains_counter(top.ctr_last())) {
      cur.len = static_cast<std::size_t>(top.ctr_last() - cur.id.counter) + 1;
      heap.push(std::move(cur));
    } else if (cur.len < 2) {
      auto deps = deps_to_ord_id_spans(get, cur);
      // Another branch is still open while this one has reached a root or an unresolved
      // dependency. No single head can join them any more, so the result is empty.
      if (!deps || deps->empty()) {
        return {};
      }
      for (OrdIdSpan& d : *deps) {
        heap.push(std::move(d));
      }
    } else {
      cur.len = shortened_span_len(cur, top);
      heap.push(std::move(cur));
    }
  }
  return {};
}

// True as soon as one of the ids, or a dependency of its node, cannot be looked up. An empty
// version gives false.
bool has_trimmed_history_deps(const NodeLookup& get, const Frontiers& frontiers) {
  bool trimmed = false;
  frontiers.for_each([&](ID id) {
    if (trimmed) {
      return;
    }
    const auto node = get(id);
    trimmed = !node || !ids_to_ord_id_spans(get, (*node)->deps);
  });
  return trimmed;
}

}  // namespace dorv::internal
