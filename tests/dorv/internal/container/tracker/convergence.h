// The convergence harness of the sequence tracker. Several peers edit
// replicas of one sequence (insertions of runs, deletions of runs of
// consecutive ids forwards and backwards, moves of one element), each
// applying its own operations to a long-lived tracker and receiving the
// others' when it syncs. The checks replay the operations the way a diff
// calculator does (the tracker checked out to each operation's version
// first) and compare what the rope shows:
//
// - every causal delivery order gives the same sequence, equal to every
//   peer's replica once all have synced;
// - a long-lived tracker checked out to a version shows what a fresh
//   tracker replaying only that version's operations shows;
// - a difference between two versions, applied to the first one's
//   sequence, gives the second one's;
// - the rope's B-tree and the id index stay sound.
//
// A sequence is read as keys: a text element by its position in the text
// the harness hands out, a move anchor by its operation, and the content a
// tracker starts with (the placeholder) by its index among the `base_len`
// elements the peers see of it. Shared by the randomised tests and the fuzz
// target; `Source` supplies the choices (`next(bound)` gives a number below
// `bound`).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/btree/check.h"
#include "dorv/internal/container/richtext/tracker/tracker.h"

namespace dorv::internal::tracker::test {

// The peer whose ids name the placeholder's elements.
inline constexpr common::PeerID kBasePeer = 99;

// Peers of the harness; two of them above 2^63, so peer order is unsigned.
inline constexpr common::PeerID kPeers[] = {3, 0x8000'0000'0000'0005ULL, 1,
                                            0xFFFF'FFFF'FFFF'FFFEULL, 42};

struct Key {
  enum Kind : std::uint8_t { text, anchor, base };
  Kind kind = text;
  std::uint64_t a = 0;
  std::int64_t b = 0;
  friend auto operator<=>(const Key&, const Key&) = default;
};

inline std::string to_string(const Key& k) {
  switch (k.kind) {
    case Key::text:
      return "t" + std::to_string(k.a);
    case Key::anchor:
      return "m" + std::to_string(k.b) + "@" + std::to_string(k.a);
    case Key::base:
      return "b" + std::to_string(k.a);
  }
  return "?";
}

inline std::string to_string(const std::vector<Key>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i)
    out += (i ? " " : "") + to_string(keys[i]);
  return out + "]";
}

struct ViewItem {
  Key key;
  common::ID real;  // how an operation names it
};

// The active elements a tracker shows, the placeholder's beyond `base_len`
// left out (they always stay last). Faults go to `fault`.
inline std::vector<ViewItem> view_of(const Tracker& t, std::uint32_t base_len,
                                     std::optional<std::string>& fault) {
  std::vector<ViewItem> out;
  bool tail = false;
  auto walk = t.rope().tree().iter();
  while (auto e = walk.next()) {
    const FugueSpan& s = *e;
    if (!s.is_activated())
      continue;
    if (s.id.peer == kPlaceholderPeer) {
      for (std::size_t k = 0; k < s.rle_len(); ++k) {
        const std::int64_t index = std::int64_t{s.id.counter} + static_cast<std::int64_t>(k);
        if (index >= base_len) {
          tail = true;
          break;
        }
        out.push_back({{Key::base, static_cast<std::uint64_t>(index), 0},
                       {kBasePeer, static_cast<common::Counter>(index)}});
      }
      continue;
    }
    if (tail && !fault)
      fault = "an element follows the placeholder's unseen tail: " + to_debug_string(s);
    for (std::size_t k = 0; k < s.rle_len(); ++k) {
      Key key;
      if (s.content.is_text()) {
        key = {Key::text, s.content.start() + k, 0};
      } else if (s.content.is_move_anchor()) {
        key = {Key::anchor, s.id.peer, s.id.counter};
      } else if (!fault) {
        fault = "an unexpected content in the rope: " + to_debug_string(s);
      }
      out.push_back({key, s.real_id_at(k)});
    }
  }
  return out;
}

inline std::vector<Key> keys_of(const std::vector<ViewItem>& view) {
  std::vector<Key> out;
  out.reserve(view.size());
  for (const ViewItem& v : view)
    out.push_back(v.key);
  return out;
}

// The tree is sound, no count is negative, and the id index names the leaf
// of every id of every span.
inline std::optional<std::string> tracker_fault(const Tracker& t) {
  if (auto f = btree::find_violation(t.rope().tree()))
    return "rope: " + *f;
  const RopeTree& tree = t.rope().tree();
  // Every id of a span, or its ends for the long placeholder ones.
  auto walk = tree.iter_range(std::nullopt, std::nullopt, true);
  while (auto piece = walk.next()) {
    const FugueSpan& s = piece->leaf->elem;
    const btree::LeafIndex leaf = btree::LeafIndex::from(piece->path.back().arena);
    if (s.status.delete_times < 0 || (s.diff_status && s.diff_status->delete_times < 0))
      return "a negative delete count: " + to_debug_string(s);
    const std::size_t n = s.rle_len();
    std::vector<std::size_t> probes;
    if (n <= 64) {
      for (std::size_t k = 0; k < n; ++k)
        probes.push_back(k);
    } else {
      probes = {0, n / 2, n - 1};
    }
    for (const std::size_t k : probes) {
      const std::optional<btree::LeafIndex> found = t.id_to_cursor().get_insert(s.id_at(k));
      if (!found || !(*found == leaf))
        return "the id index does not find " + common::to_string(s.id_at(k)) + " in its leaf " +
               to_debug_string(s);
    }
  }
  return std::nullopt;
}

struct Op {
  enum Kind : std::uint8_t { insert, del, move };
  Kind kind = insert;
  common::IdFull id;
  VersionVector deps;  // what its author had seen
  std::size_t pos = 0;
  std::uint32_t len = 1;  // atoms
  std::uint32_t text_start = 0;
  common::ID target;
  bool reverse = false;
  std::size_t to = 0;

  std::string describe() const {
    const std::string who = common::to_debug_string(id);
    switch (kind) {
      case insert:
        return who + " insert " + std::to_string(len) + " at " + std::to_string(pos);
      case del:
        return who + " delete " + std::to_string(len) + " at " + std::to_string(pos) +
               (reverse ? " reversed" : "") + " naming " + common::to_string(target);
      case move:
        return who + " move " + std::to_string(pos) + " to " + std::to_string(to) + " naming " +
               common::to_string(target);
    }
    return who;
  }
};

inline std::expected<void, common::DorvError> apply_op(Tracker& t, const Op& op) {
  switch (op.kind) {
    case Op::insert:
      return t.insert(op.id, op.pos, RichtextChunk::text(op.text_start, op.text_start + op.len));
    case Op::del:
      return t.delete_range(op.id.id(), op.target, op.pos, op.len, op.reverse);
    case Op::move:
      return t.move_item(op.id, op.target, op.pos, op.to);
  }
  return {};
}

// Number sources: a seeded generator, and (in the fuzz target) the input.
class RandomSource {
 public:
  explicit RandomSource(std::uint64_t seed) : rng_(seed) {}
  std::uint32_t next(std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(rng_);
  }

 private:
  std::mt19937_64 rng_;
};

class Convergence {
 public:
  Convergence(std::size_t peers, std::uint32_t base_len) : base_len_(base_len) {
    for (std::size_t i = 0; i < peers; ++i)
      peers_.push_back(Peer{kPeers[i], Tracker::new_with_unknown(), {}, {}, 0});
  }

  const std::vector<Op>& ops() const { return ops_; }
  std::uint32_t base_len() const { return base_len_; }
  const std::optional<std::string>& fault() const { return fault_; }

  // One action: a peer edits, or a peer receives everything another knows.
  template <class Source>
  void step(Source& src) {
    if (fault_)
      return;
    const std::size_t p = src.next(static_cast<std::uint32_t>(peers_.size()));
    if (peers_.size() > 1 && src.next(4) == 0) {
      std::size_t from = src.next(static_cast<std::uint32_t>(peers_.size() - 1));
      sync(p, from >= p ? from + 1 : from);
      return;
    }
    edit(p, src);
  }

  // Every peer receives everything.
  void sync_all() {
    for (std::size_t a = 0; a < peers_.size(); ++a)
      for (std::size_t b = 0; b < peers_.size(); ++b)
        if (a != b)
          sync(a, b);
    for (std::size_t a = 0; a < peers_.size(); ++a)
      for (std::size_t b = 0; b < peers_.size(); ++b)
        if (a != b)
          sync(a, b);
  }

  VersionVector full_version() const {
    VersionVector vv;
    for (const Op& op : ops_)
      raise(vv, op);
    return vv;
  }

  // The keys a fresh tracker shows after replaying `order` (indexes into
  // ops()) and checking out to `at`.
  std::optional<std::vector<Key>> replay(const std::vector<std::size_t>& order,
                                         const VersionVector& at, std::string& fault,
                                         Tracker* keep = nullptr) const {
    Tracker t = Tracker::new_with_unknown();
    for (const std::size_t i : order) {
      t._checkout(ops_[i].deps, false);
      if (auto ok = apply_op(t, ops_[i]); !ok) {
        fault = "replaying " + ops_[i].describe() + " failed: " + ok.error().message();
        return std::nullopt;
      }
    }
    t._checkout(at, false);
    std::optional<std::string> f;
    std::vector<Key> keys = keys_of(view_of(t, base_len_, f));
    if (f) {
      fault = *f;
      return std::nullopt;
    }
    if (keep)
      *keep = std::move(t);
    return keys;
  }

  // Every causal order of the operations when there are at most
  // `max_orders`, else that many random ones, gives the same sequence, which
  // every synced replica shows.
  template <class Source>
  std::optional<std::string> check_orders(std::size_t max_orders, Source& src) {
    if (fault_)
      return fault_;
    sync_all();
    if (fault_)
      return fault_;
    const VersionVector full = full_version();
    std::string fault;
    Tracker reference = Tracker::new_with_unknown();
    const std::optional<std::vector<Key>> expected =
        replay(in_creation_order(), full, fault, &reference);
    if (!expected)
      return fault;
    if (auto f = tracker_fault(reference))
      return "after replay in creation order: " + *f;
    for (Peer& peer : peers_) {
      std::optional<std::string> f;
      const std::vector<Key> got = keys_of(view_of(peer.tracker, base_len_, f));
      if (f)
        return f;
      if (got != *expected)
        return "peer " + std::to_string(peer.id) + "'s replica shows " + to_string(got) +
               ", a replay " + to_string(*expected);
      if (auto tf = tracker_fault(peer.tracker))
        return "peer " + std::to_string(peer.id) + "'s replica: " + *tf;
    }
    std::vector<std::vector<std::size_t>> orders;
    if (!all_orders(max_orders, orders)) {
      orders.clear();
      for (std::size_t k = 0; k < max_orders; ++k)
        orders.push_back(random_order(src));
    }
    for (const auto& order : orders) {
      const std::optional<std::vector<Key>> got = replay(order, full, fault);
      if (!got)
        return fault;
      if (*got != *expected)
        return "order " + describe(order) + " gives " + to_string(*got) + ", creation order " +
               to_string(*expected);
    }
    return std::nullopt;
  }

  // A long-lived tracker checked out to random versions shows what a fresh
  // replay of each shows, and the difference between two random versions
  // takes the first one's sequence to the second one's, read from a tracker
  // showing the second version in odd rounds and the first in even ones; it
  // still shows that version afterwards.
  template <class Source>
  std::optional<std::string> check_versions(std::size_t rounds, Source& src) {
    if (fault_)
      return fault_;
    std::string fault;
    Tracker t = Tracker::new_with_unknown();
    if (!replay(in_creation_order(), full_version(), fault, &t))
      return fault;
    for (std::size_t r = 0; r < rounds; ++r) {
      const VersionVector from = random_cut(src);
      const VersionVector to = random_cut(src);
      const std::optional<std::vector<Key>> want_from = replay(ops_in(from), from, fault);
      const std::optional<std::vector<Key>> want_to = replay(ops_in(to), to, fault);
      if (!want_from || !want_to)
        return fault;
      const bool at_target = r % 2 == 1;
      const VersionVector& before = at_target ? to : from;
      const std::vector<Key>& want_before = at_target ? *want_to : *want_from;
      t._checkout(before, false);
      std::optional<std::string> f;
      const std::vector<Key> at_before = keys_of(view_of(t, base_len_, f));
      if (f)
        return f;
      if (at_before != want_before)
        return "checked out to " + to_debug_string(before) + " the tracker shows " +
               to_string(at_before) + ", a fresh replay " + to_string(want_before);
      const std::vector<CrdtRopeDelta> d = t.diff(from, to);
      const std::vector<Key> shown = keys_of(view_of(t, base_len_, f));
      if (f)
        return f;
      if (shown != want_before)
        return "after a difference the tracker shows " + to_string(shown) + ", not " +
               to_string(want_before) + ", which it showed before";
      std::optional<std::vector<Key>> applied = apply_diff(*want_from, d, fault);
      if (!applied)
        return fault;
      if (*applied != *want_to)
        return "the difference " + to_debug_string(from) + " -> " + to_debug_string(to) +
               " gives " + to_string(*applied) + ", the target is " + to_string(*want_to);
      if (auto tf = tracker_fault(t))
        return "after a difference: " + *tf;
    }
    return std::nullopt;
  }

 private:
  struct Peer {
    common::PeerID id;
    Tracker tracker;
    VersionVector vv;
    std::vector<bool> known;
    common::Lamport lamport;
  };

  static void raise(VersionVector& vv, const Op& op) {
    const common::Counter end = op.id.counter + static_cast<common::Counter>(op.len);
    vv.insert(op.id.peer, std::max(vv.get_clamped(op.id.peer), end));
  }

  static bool includes(const VersionVector& vv, const Op& op) {
    return vv.get_clamped(op.id.peer) > op.id.counter;
  }

  template <class Source>
  void edit(std::size_t p, Source& src) {
    Peer& peer = peers_[p];
    std::optional<std::string> f;
    const std::vector<ViewItem> view = view_of(peer.tracker, base_len_, f);
    if (f) {
      fault_ = f;
      return;
    }
    Op op;
    op.id = {peer.id, peer.lamport, peer.vv.get_clamped(peer.id)};
    op.deps = peer.vv;
    const std::uint32_t kind = src.next(10);
    if (kind < 6 || view.empty()) {
      op.kind = Op::insert;
      op.pos = src.next(static_cast<std::uint32_t>(view.size() + 1));
      // Now and then a run long enough to be cut into fragments of the id
      // index.
      op.len = src.next(24) == 0 ? 250 + src.next(300) : 1 + src.next(src.next(4) == 0 ? 6 : 2);
      op.text_start = next_text_;
      next_text_ += op.len;
    } else if (kind < 9) {
      op.kind = Op::del;
      op.pos = src.next(static_cast<std::uint32_t>(view.size()));
      op.target = view[op.pos].real;
      const std::uint32_t most = 1 + src.next(4);
      op.len = 1;
      while (op.len < most && op.pos + op.len < view.size() &&
             view[op.pos + op.len].real.peer == op.target.peer &&
             view[op.pos + op.len].real.counter ==
                 op.target.counter + static_cast<common::Counter>(op.len))
        ++op.len;
      op.reverse = op.len > 1 && src.next(2) == 0;
    } else {
      op.kind = Op::move;
      op.pos = src.next(static_cast<std::uint32_t>(view.size()));
      op.target = view[op.pos].real;
      op.to = src.next(static_cast<std::uint32_t>(view.size()));
    }
    if (auto ok = apply_op(peer.tracker, op); !ok) {
      fault_ = "applying " + op.describe() + " at its author failed: " + ok.error().message();
      return;
    }
    raise(peer.vv, op);
    peer.lamport += op.len;
    peer.known.resize(ops_.size() + 1, false);
    peer.known[ops_.size()] = true;
    ops_.push_back(std::move(op));
    peer.tracker._checkout(peer.vv, false);
  }

  void sync(std::size_t to, std::size_t from) {
    Peer& a = peers_[to];
    const Peer& b = peers_[from];
    a.known.resize(ops_.size(), false);
    for (std::size_t i = 0; i < ops_.size() && !fault_; ++i) {
      if (i >= b.known.size() || !b.known[i] || a.known[i])
        continue;
      const Op& op = ops_[i];
      a.tracker._checkout(op.deps, false);
      if (auto ok = apply_op(a.tracker, op); !ok)
        fault_ = "applying " + op.describe() + " at peer " + std::to_string(a.id) +
                 " failed: " + ok.error().message();
      a.known[i] = true;
      raise(a.vv, op);
      a.lamport = std::max(a.lamport, op.id.lamport + op.len);
    }
    a.tracker._checkout(a.vv, false);
  }

  std::vector<std::size_t> in_creation_order() const {
    std::vector<std::size_t> out(ops_.size());
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = i;
    return out;
  }

  std::vector<std::size_t> ops_in(const VersionVector& vv) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < ops_.size(); ++i)
      if (includes(vv, ops_[i]))
        out.push_back(i);
    return out;
  }

  // Operation i may come once its version has come.
  bool ready(std::size_t i, const VersionVector& have) const {
    for (const auto& [peer, end] : ops_[i].deps)
      if (have.get_clamped(peer) < end)
        return false;
    return have.get_clamped(ops_[i].id.peer) == ops_[i].id.counter;
  }

  // Every causal order, unless there are more than `max`.
  bool all_orders(std::size_t max, std::vector<std::vector<std::size_t>>& out) const {
    std::vector<std::size_t> order;
    std::vector<bool> used(ops_.size(), false);
    VersionVector have;
    bool within = true;
    std::function<void()> dfs = [&] {
      if (!within)
        return;
      if (order.size() == ops_.size()) {
        if (out.size() == max)
          within = false;
        else
          out.push_back(order);
        return;
      }
      for (std::size_t i = 0; i < ops_.size() && within; ++i) {
        if (used[i] || !ready(i, have))
          continue;
        const common::Counter before = have.get_clamped(ops_[i].id.peer);
        used[i] = true;
        order.push_back(i);
        raise(have, ops_[i]);
        dfs();
        have.insert(ops_[i].id.peer, before);
        order.pop_back();
        used[i] = false;
      }
    };
    dfs();
    return within;
  }

  template <class Source>
  std::vector<std::size_t> random_order(Source& src) const {
    std::vector<std::size_t> order;
    std::vector<bool> used(ops_.size(), false);
    VersionVector have;
    while (order.size() < ops_.size()) {
      std::vector<std::size_t> choices;
      for (std::size_t i = 0; i < ops_.size(); ++i)
        if (!used[i] && ready(i, have))
          choices.push_back(i);
      const std::size_t i = choices[src.next(static_cast<std::uint32_t>(choices.size()))];
      used[i] = true;
      order.push_back(i);
      raise(have, ops_[i]);
    }
    return order;
  }

  // The version of a random prefix of a random causal order.
  template <class Source>
  VersionVector random_cut(Source& src) const {
    const std::vector<std::size_t> order = random_order(src);
    const std::size_t n = src.next(static_cast<std::uint32_t>(order.size() + 1));
    VersionVector vv;
    for (std::size_t k = 0; k < n; ++k)
      raise(vv, ops_[order[k]]);
    return vv;
  }

  std::string describe(const std::vector<std::size_t>& order) const {
    std::string out;
    for (const std::size_t i : order)
      out += (out.empty() ? "" : ", ") + ops_[i].describe();
    return out;
  }

  // `from` with the difference applied.
  std::optional<std::vector<Key>> apply_diff(const std::vector<Key>& from,
                                             const std::vector<CrdtRopeDelta>& d,
                                             std::string& fault) const {
    std::vector<Key> out;
    std::size_t at = 0;
    for (const CrdtRopeDelta& item : d) {
      if (const auto* r = std::get_if<CrdtRopeRetain>(&item)) {
        if (at + r->len > from.size()) {
          fault = "a retain past the source";
          return std::nullopt;
        }
        out.insert(out.end(), from.begin() + at, from.begin() + at + r->len);
        at += r->len;
      } else if (const auto* del = std::get_if<CrdtRopeDeleteItem>(&item)) {
        at += del->len;
        if (at > from.size()) {
          fault = "a deletion past the source";
          return std::nullopt;
        }
      } else {
        const auto& ins = std::get<CrdtRopeInsert>(item);
        if (ins.chunk.is_text()) {
          const Op* creator = text_creator(ins.chunk.start());
          if (!creator || creator->id.peer != ins.id.peer ||
              ins.id.counter !=
                  creator->id.counter +
                      static_cast<common::Counter>(ins.chunk.start() - creator->text_start) ||
              ins.lamport != creator->id.lamport + (ins.chunk.start() - creator->text_start)) {
            fault = "an insertion names the wrong identity: " + to_debug_string(item);
            return std::nullopt;
          }
          for (std::uint32_t k = ins.chunk.start(); k < ins.chunk.end(); ++k)
            out.push_back({Key::text, k, 0});
        } else if (ins.chunk.is_move_anchor()) {
          if (!ins.lamport) {
            fault = "an anchor comes back without its lamport";
            return std::nullopt;
          }
          out.push_back({Key::anchor, ins.id.peer, ins.id.counter});
        } else if (ins.chunk.is_unknown()) {
          if (ins.id.peer != kBasePeer || ins.lamport) {
            fault = "placeholder content comes back as " + to_debug_string(item);
            return std::nullopt;
          }
          for (std::uint32_t k = 0; k < ins.chunk.len(); ++k)
            out.push_back({Key::base, static_cast<std::uint64_t>(ins.id.counter) + k, 0});
        } else {
          fault = "an unexpected insertion " + to_debug_string(item);
          return std::nullopt;
        }
      }
    }
    out.insert(out.end(), from.begin() + std::min(at, from.size()), from.end());
    return out;
  }

  const Op* text_creator(std::uint32_t text) const {
    for (const Op& op : ops_)
      if (op.kind == Op::insert && op.text_start <= text && text < op.text_start + op.len)
        return &op;
    return nullptr;
  }

  std::uint32_t base_len_;
  std::vector<Peer> peers_;
  std::vector<Op> ops_;
  std::uint32_t next_text_ = 0;
  std::optional<std::string> fault_;
};

}  // namespace dorv::internal::tracker::test
