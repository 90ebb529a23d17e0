// The common-ancestor search: the direct answers, the walk of both sides'
// histories at once, the reduction of the answer and the verdict.
#include "dorv/internal/dag/common_ancestor.h"

#include <algorithm>
#include <queue>
#include <set>

#include "dorv/base/panic.h"
#include "dorv/internal/oplog/app_dag.h"
#include "span_lookup.h"

namespace dorv::internal {

using common::ID;

namespace {

[[noreturn]] void stop_unknown(ID id) {
  base::panic(
      "broken invariant: the common-ancestor search was given an operation the graph "
      "does not know: " +
      common::to_debug_string(id));
}

AppDagNode node_or_stop(const NodeLookup& get, ID id) {
  auto node = get(id);
  if (!node) {
    stop_unknown(id);
  }
  return std::move(*node);
}

std::vector<OrdIdSpan> spans_or_stop(const NodeLookup& get, const Frontiers& ids) {
  auto spans = ids_to_ord_id_spans(get, ids);
  if (!spans) {
    // The span lookup only says that some id is unknown. This second pass finds which one, so that
    // the message can name it.
    ids.for_each([&](ID id) {
      if (!get(id)) {
        stop_unknown(id);
      }
    });
  }
  return std::move(*spans);
}

// A walked span, the side that reached it, and the branch heads of that
// side it stands for.
struct Item {
  // The heap takes the greatest item first: the latest last lamport, then the higher peer, then
  // the shorter span. Type and tips only settle what is still equal after that.
  OrdIdSpan span;
  NodeType type = NodeType::a;
  // Empty as long as the side is a single line. Once it has several heads or forks, each item
  // carries the heads it was reached from.
  std::vector<ID> tips;

  friend bool operator<(const Item& x, const Item& y) {
    if (auto c = x.span <=> y.span; c != 0) {
      return c < 0;
    }
    if (x.type != y.type) {
      return x.type < y.type;
    }
    return x.tips < y.tips;
  }
};

// Records a branch that ended without meeting the other side. general_search later asks whether
// the answer's history covers these ids.
void add_tips_or_last(std::set<ID>& unmatched, const Item& item) {
  if (item.tips.empty()) {
    unmatched.insert(item.span.id_last());
  } else {
    unmatched.insert(item.tips.begin(), item.tips.end());
  }
}

// Keeps the identifiers of the answer that no other one includes.
Frontiers minimise(const NodeLookup& get, const Frontiers& answer) {
  auto spans = ids_to_ord_id_spans(get, answer);
  if (!spans) {
    base::panic("common ancestors should be in dag");
  }
  std::sort(spans->begin(), spans->end());
  std::vector<OrdIdSpan> kept;
  for (auto c = spans->rbegin(); c != spans->rend(); ++c) {
    const bool dropped = std::any_of(kept.rbegin(), kept.rend(), [&](const OrdIdSpan& k) {
      return all_tips_covered_by_ancestors(get, Frontiers(k.id_last()), {c->id_last()});
    });
    if (!dropped) {
      kept.push_back(*c);
    }
  }
  std::vector<ID> ids;
  ids.reserve(kept.size());
  for (const OrdIdSpan& k : kept) {
    ids.push_back(k.id_last());
  }
  return Frontiers::from_ids(ids);
}

bool covered_by(const NodeLookup& get, const Frontiers& a, ID id) {
  return a.contains(id) || all_tips_covered_by_ancestors(get, a, {id});
}

// Whether every run of b that leaves a's history leaves from all of a.
bool descent_check(const NodeLookup& get, const Frontiers& a, const Frontiers& b) {
  const std::vector<ID> a_ids = a.ids();
  std::set<ID> visited;
  std::vector<OrdIdSpan> stack;
  bool ok = true;
  b.for_each([&](ID j) {
    if (!ok || covered_by(get, a, j)) {
      return;
    }
    auto span = span_of(get, j);
    if (!span) {
      ok = false;
      return;
    }
    stack.push_back(std::move(*span));
  });
  if (!ok) {
    return false;
  }
  while (!stack.empty()) {
    const OrdIdSpan s = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(s.id).second) {
      continue;
    }
    const auto deps = deps_to_ord_id_spans(get, s);
    if (!deps) {
      return false;
    }
    Frontiers reached;
    bool pushed = false;
    for (const OrdIdSpan& e : *deps) {
      const ID last = e.id_last();
      if (covered_by(get, a, last)) {
        reached.push(last);
      } else {
        stack.push_back(e);
        pushed = true;
      }
    }
    // All dependencies of this run lie in a's history, so this is where it leaves a. With a = {x,
    // y}, a run that depends on x alone fails unless x has y in its history. A run without
    // dependencies reaches nothing and fails as well.
    if (!pushed && !(reached == a) && !all_tips_covered_by_ancestors(get, reached, a_ids)) {
      return false;
    }
  }
  return true;
}

// Chooses the result when the search could not confirm its answer. The critical version is
// computed inside a lambda because it needs another walk of both histories, which some of the
// cases do not use.
std::pair<Frontiers, DiffMode> fallback(const NodeLookup& get, const Frontiers& answer,
                                        const Frontiers& a, const Frontiers& b) {
  const auto critical = [&] {
    return std::pair{latest_single_head_critical_version(get, a, b), DiffMode::checkout};
  };
  if (answer.empty()) {
    return critical();
  }
  if (const auto one = answer.as_single()) {
    const auto node = get(*one);
    // The history cannot be followed below this operation, so a search for an earlier version
    // would find nothing to stand on. The answer itself is kept.
    if (!node || !ids_to_ord_id_spans(get, (*node)->deps)) {
      return {answer, DiffMode::checkout};
    }
    return critical();
  }
  if (has_trimmed_history_deps(get, answer)) {
    return {answer, DiffMode::checkout};
  }
  return critical();
}

// Walks both histories backwards through one heap, latest first, until the sides meet or run out.
// Spans are cut down step by step so that a meeting point inside a run is not jumped over. The
// last part turns the answer, the unmatched branches and the flags into a version and a mode.
std::pair<Frontiers, DiffMode> general_search(const NodeLookup& get, const Frontiers& a,
                                              const Frontiers& b, bool linear,
                                              bool a_has_several_heads) {
  std::priority_queue<Item> heap;
  for (const auto& [side, type] : {std::pair{&a, NodeType::a}, std::pair{&b, NodeType::b}}) {
    for (OrdIdSpan& span : spans_or_stop(get, *side)) {
      std::vector<ID> tips;
      if (side->size() >= 2) {
        tips.push_back(span.id_last());
      }
      heap.push(Item{std::move(span), type, std::move(tips)});
    }
  }

  Frontiers answer;
  std::set<ID> unmatched;
  // Stays true as long as no item of a has to be walked past. Then a was met as it stands, and
  // what b has on top of it is all there is to apply.
  bool only_b = true;
  bool failed = false;
  while (!heap.empty()) {
    Item cur = heap.top();
    heap.pop();
    // Entries that end at the same operation are folded into one, with their tips joined. If they
    // come from different sides, that operation is common to both.
    while (!heap.empty() && heap.top().span.id.peer == cur.span.id.peer &&
           heap.top().span.ctr_last() == cur.span.ctr_last()) {
      const Item& same = heap.top();
      for (const ID tip : same.tips) {
        if (std::find(cur.tips.begin(), cur.tips.end(), tip) == cur.tips.end()) {
          cur.tips.push_back(tip);
        }
      }
      if (same.type != cur.type) {
        cur.type = NodeType::shared;
      }
      heap.pop();
    }
    // Nothing below a shared operation is queued from here, since its whole history is shared too.
    if (cur.type == NodeType::shared) {
      answer.push(cur.span.id_last());
      continue;
    }
    // Nothing is left to meet this item, so its branch counts as unmatched and the walk ends.
    if (heap.empty()) {
      add_tips_or_last(unmatched, cur);
      break;
    }
    only_b = only_b && cur.type == NodeType::b;
    const Item& top = heap.top();
    if (top.span.id.peer == cur.span.id.peer && cur.span.contains_counter(top.span.ctr_last()) &&
        top.type != cur.type) {
      // The other side ends inside this run, so the run is cut to end at the same operation. A run
      // from counter 0 to 9 against an end at 6 gets length 7, and the next round folds the two as
      // shared.
      cur.span.len = static_cast<std::size_t>(top.span.ctr_last() - cur.span.id.counter) + 1;
      heap.push(std::move(cur));
      continue;
    }
    if (cur.span.len >= 2) {
      // A long run is shortened towards the next item's lamport before its dependencies are
      // opened. Opening them at once could pass a point where the other side joins the middle of
      // the run.
      cur.span.len = shortened_span_len(cur.span, top.span);
      heap.push(std::move(cur));
      continue;
    }
    auto deps = deps_to_ord_id_spans(get, cur.span);
    if (!deps) {
      // The walk goes on for the remaining items, so that the fallback gets as much of the answer
      // as can be found.
      failed = true;
      continue;
    }
    if (deps->empty()) {
      add_tips_or_last(unmatched, cur);
      continue;
    }
    // A line without tips forks here, so each dependency becomes the tip of its own branch.
    // Otherwise the tips are inherited, and an unmatched branch is still reported by the head it
    // came from.
    const bool own_tips = cur.tips.empty() && deps->size() >= 2;
    for (OrdIdSpan& d : *deps) {
      // The last id has to be read before the next line moves the span away.
      std::vector<ID> tips = own_tips ? std::vector<ID>{d.id_last()} : cur.tips;
      heap.push(Item{std::move(d), cur.type, std::move(tips)});
    }
    linear = false;
  }

  if (answer.size() >= 2) {
    answer = minimise(get, answer);
  }
  // An unmatched branch does no harm if the answer already has its tips in its history. Otherwise
  // the answer misses a part of one side, and the fallback decides.
  if (failed || !all_tips_covered_by_ancestors(
                    get, answer, std::vector<ID>(unmatched.begin(), unmatched.end()))) {
    return fallback(get, answer, a, b);
  }
  // Here b only adds to a. If a has several heads, b may still have branched off from some of them
  // alone, which descent_check finds out. In that case the latest single head replaces the answer.
  if (answer == a || only_b) {
    if (a_has_several_heads && !descent_check(get, a, b)) {
      return {latest_single_head_critical_version(get, a, b), DiffMode::checkout};
    }
    return {answer, linear ? DiffMode::linear : DiffMode::import_greater_updates};
  }
  return {answer, DiffMode::checkout};
}

}  // namespace

// Handles the cases that need no search first: an empty side, or two single heads of one peer in
// the same or directly linked nodes. The rest goes to general_search.
std::pair<Frontiers, DiffMode> find_common_ancestor_new(const NodeLookup& get, const Frontiers& a,
                                                        const Frontiers& b) {
  if (b.empty()) {
    return {{}, DiffMode::checkout};
  }
  if (a.empty()) {
    if (b.size() >= 2) {
      return {{}, DiffMode::import_greater_updates};
    }
    AppDagNode node = node_or_stop(get, *b.as_single());
    // Follows b back node by node. Only a chain of single dependencies down to a root is linear. A
    // fork, or a dependency the lookup cannot resolve, gives import_greater_updates.
    for (;;) {
      if (node->deps.empty()) {
        return {{}, DiffMode::linear};
      }
      const auto dep = node->deps.as_single();
      if (!dep) {
        return {{}, DiffMode::import_greater_updates};
      }
      auto next = get(*dep);
      if (!next) {
        return {{}, DiffMode::import_greater_updates};
      }
      node = std::move(*next);
    }
  }
  const auto one_a = a.as_single();
  const auto one_b = b.as_single();
  if (one_a && one_b) {
    if (one_a->peer == one_b->peer) {
      const AppDagNode ma = node_or_stop(get, *one_a);
      const AppDagNode mb = node_or_stop(get, *one_b);
      // Both heads lie in one run, so the lower counter is the ancestor. Heads 3 and 7 give a with
      // linear, while 7 and 3, or two equal heads, give b with checkout.
      if (ma->cnt == mb->cnt) {
        if (one_a->counter < one_b->counter) {
          return {a, DiffMode::linear};
        }
        return {b, DiffMode::checkout};
      }
      const auto a_dep = ma->deps.as_single();
      // The operations of one peer follow each other. If a's node continues from within b's node,
      // b is therefore in a's history, even if the dependency is not b itself. The mirrored case
      // below gives a.
      if (a_dep && mb->contains(*a_dep)) {
        return {b, DiffMode::checkout};
      }
      const auto b_dep = mb->deps.as_single();
      if (b_dep && ma->contains(*b_dep)) {
        return {a, DiffMode::linear};
      }
    }
    // Only two single heads can still turn out linear, and the search withdraws that as soon as it
    // opens a dependency.
    return general_search(get, a, b, true, false);
  }
  if (one_a) {
    return general_search(get, a, b, false, false);
  }
  // With several heads in a, the search has to check in addition that b descends from all of them.
  return general_search(get, a, b, false, true);
}

std::pair<Frontiers, DiffMode> find_common_ancestor(const AppDag& dag, const Frontiers& a,
                                                    const Frontiers& b) {
  return find_common_ancestor_new([&dag](ID id) { return dag.get(id); }, a, b);
}

}  // namespace dorv::internal
