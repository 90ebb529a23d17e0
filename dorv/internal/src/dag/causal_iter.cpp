// The causal iteration: the keys and edges of a target, then a depth-first
// topological walk over them.
#include "dorv/internal/dag/causal_iter.h"

#include <algorithm>
#include <queue>
#include <tuple>

#include "dorv/base/panic.h"

namespace dorv::internal {

using common::Counter;
using common::CounterSpan;
using common::ID;

namespace {

// A span may run downwards with an exclusive end, as 23 to 19 for the counters 20 to 23. Both
// directions give the lowest counter, here 20. An empty span has no lowest counter, so in_target
// and the constructor test for that first.
Counter lower_bound_of(const CounterSpan& s) {
  return s.start < s.end ? s.start : s.end + 1;
}
// The highest counter covered, inclusive: 23 for the span 20 to 24 as well as for 23 to 19.
Counter upper_bound_of(const CounterSpan& s) {
  return s.start < s.end ? s.end - 1 : s.start;
}

AppDagNode node_or_stop(const AppDag& dag, ID id) {
  auto node = dag.get(id);
  if (!node) {
    base::panic(
        "broken invariant: the causal walk's target holds an operation the graph does not know: " +
        common::to_debug_string(id));
  }
  return std::move(*node);
}

CounterSpan& span_or_stop(CausalTarget& target, ID id) {
  const auto it = target.find(id.peer);
  if (it == target.end()) {
    base::panic("broken invariant: the causal walk met a key of a peer outside its target: " +
                common::to_debug_string(id));
  }
  return it->second;
}

}  // namespace

bool DagCausalIter::in_target(ID id) const {
  const auto it = target_.find(id.peer);
  if (it == target_.end() || it->second.start == it->second.end) {
    return false;
  }
  return lower_bound_of(it->second) <= id.counter && id.counter <= upper_bound_of(it->second);
}

// Cuts the target into keys, one for each graph node it touches, and counts for each key the edges
// it waits for. successors_ holds the same edges the other way round, filed under the operation
// they leave from. Dependencies outside the target are not counted, as nothing in this walk would
// release them.
DagCausalIter::DagCausalIter(const AppDag& dag, Frontiers start, CausalTarget target)
    : frontier_(std::move(start)), dag_(dag), target_(std::move(target)) {
  std::vector<ID> pending;
  for (const auto& [peer, span] : target_) {
    if (span.start != span.end) {
      pending.push_back({peer, lower_bound_of(span)});
    }
  }
  while (!pending.empty()) {
    const ID key = pending.back();
    pending.pop_back();
    const AppDagNode node = node_or_stop(dag_, key);
    std::uint32_t count = 0;
    node->deps.for_each([&](ID dep) {
      if (in_target(dep)) {
        successors_[dep].push_back(key);
        ++count;
      }
    });
    in_degrees_.insert_or_assign(key, count);
    const CounterSpan& span = span_or_stop(target_, key);
    if (node->ctr_last() < upper_bound_of(span)) {
      // The next key of the peer is the first counter after this node. A target of 0 to 15 over a
      // node holding 0 to 9 gives the keys 0 and 10.
      pending.push_back({key.peer, node->ctr_last() + 1});
    }
  }

  // Each key but the first of its peer waits for the one before it.
  std::map<common::PeerID, std::vector<Counter>> by_peer;
  for (const auto& [key, count] : in_degrees_) {
    by_peer[key.peer].push_back(key.counter);
  }
  for (auto& [peer, counters] : by_peer) {
    std::sort(counters.begin(), counters.end());
    for (std::size_t i = 1; i < counters.size(); ++i) {
      const ID later{peer, counters[i]};
      // If the later node also names the earlier one as a dependency, the key now waits for two
      // edges. Both leave from inside the earlier node, so next() releases them together.
      ++in_degrees_.at(later);
      successors_[ID{peer, counters[i - 1]}].push_back(later);
    }
  }

  // From here on in_degrees_ holds only keys that still wait. A key leaves it at the moment it
  // goes onto the stack, and next() relies on this to avoid stacking a key twice.
  for (auto it = in_degrees_.begin(); it != in_degrees_.end();) {
    if (it->second == 0) {
      stack_.push_back(it->first);
      it = in_degrees_.erase(it);
    } else {
      ++it;
    }
  }
}

// Takes a ready key, cuts its node down to what the target still wants, and releases the keys that
// waited for it. The target's spans shrink as pieces are handed out.
std::optional<CausalPiece> DagCausalIter::next() {
  while (!stack_.empty()) {
    const ID key = stack_.back();
    stack_.pop_back();
    CounterSpan& span = span_or_stop(target_, key);
    // The peer's span has moved past this key, or does not start at it, so the entry is stale.
    if (key.counter != lower_bound_of(span)) {
      continue;
    }
    AppDagNode node = node_or_stop(dag_, key);
    const Counter cnt = node->cnt;
    // Offset in the node where the wanted part begins: a node from counter 0 and a span starting
    // at 4 give 4. The end is cut by the node or the span, whichever stops first.
    const std::int64_t first = cnt < span.start ? std::int64_t{span.start} - cnt : 0;
    const Counter end = std::min(node->ctr_end(), span.end);
    if (first >= std::int64_t{end} - cnt) {
      continue;
    }

    span.start = end;
    if (span.start != span.end) {
      const ID rest{key.peer, end};
      // The rest of the peer's span is stacked only if it is neither waiting for edges nor stacked
      // already. A waiting key must stay back until its last edge is released.
      if (!in_degrees_.contains(rest) &&
          std::find(stack_.begin(), stack_.end(), rest) == stack_.end()) {
        stack_.push_back(rest);
      }
    }
    frontier_ = Frontiers(ID{key.peer, end - 1});

    // Release the edges leaving this node; the keys they free go onto the
    // stack so that one of this peer is taken next, else the smallest.
    using Ready = std::tuple<bool, common::PeerID, Counter>;
    // The queue yields its greatest entry first and the stack returns the last one pushed. After a
    // node of peer 1 frees 2:5, 3:0 and 1:10, they are pushed as 3:0, 2:5, 1:10, so 1:10 is taken
    // next.
    std::priority_queue<Ready> ready;
    // Edges are filed under the exact operation depended on, which can be anywhere in the node, so
    // the range spans the whole node. Erasing it afterwards means each edge is counted down once.
    const auto from = successors_.lower_bound(node->id_start());
    const auto to = successors_.lower_bound(ID{key.peer, node->ctr_end()});
    for (auto it = from; it != to; ++it) {
      for (const ID waiting : it->second) {
        const auto degree = in_degrees_.find(waiting);
        if (degree == in_degrees_.end()) {
          continue;
        }
        if (--degree->second == 0) {
          in_degrees_.erase(degree);
          ready.emplace(waiting.peer != key.peer, waiting.peer, waiting.counter);
        }
      }
    }
    successors_.erase(from, to);
    while (!ready.empty()) {
      const auto [other_peer, peer, counter] = ready.top();
      ready.pop();
      stack_.push_back({peer, counter});
    }
    return CausalPiece{std::move(node), static_cast<std::int32_t>(first),
                       static_cast<std::int32_t>(end - cnt)};
  }
  return std::nullopt;
}

}  // namespace dorv::internal
