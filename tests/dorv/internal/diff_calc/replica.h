// Documents for the diff calculation tests, driven the way the document
// facade drives its history and state: a replica holds a history and a
// document state; it imports a batch of changes and applies the difference a
// fresh calculator computes from the version before to the version after,
// checks out any version through its own long-lived calculator, and makes
// local changes by committing them to its history and importing them into
// its own state. All replicas share one arena (the changes name its values
// and its text), as documents exchanging encoded changes would hold equal
// ones.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../oplog/oplog_fixture.h"
#include "dorv/internal/container/richtext/richtext_tree.h"
#include "dorv/internal/diff_calc/diff_calc.h"
#include "dorv/internal/oplog/oplog.h"
#include "dorv/internal/state/doc_state.h"
#include "dorv/internal/state/list_state.h"
#include "dorv/internal/state/movable_list_state.h"
#include "dorv/internal/state/richtext_state.h"
#include "dorv/internal/state/tree_state.h"

namespace dorv::internal::diff_test {

using common::DorvValue;

struct World {
  SharedArena arena;
  Configure config;
  ContainerIdx map = root("map", common::ContainerType::map());
  ContainerIdx list = root("list", common::ContainerType::list());
  ContainerIdx text = root("text", common::ContainerType::text());
  ContainerIdx tree = root("tree", common::ContainerType::tree());
  ContainerIdx movable = root("movable", common::ContainerType::movable_list());
  // Every container the tests compare: the roots and the children made.
  std::vector<ContainerIdx> containers{map, list, text, tree, movable};

  ContainerIdx root(const char* name, common::ContainerType type) {
    return arena.register_container(common::ContainerID::new_root(name, type));
  }
};

class Replica {
 public:
  Replica(World& world, common::PeerID peer)
      : world_(world),
        peer_(peer),
        oplog_(std::make_unique<OpLog>(world.arena, world.config)),
        state_(std::make_unique<state::DocState>(
            world.arena, world.config, std::make_shared<std::atomic<common::PeerID>>(peer))) {}

  OpLog& oplog() { return *oplog_; }
  state::DocState& state() { return *state_; }
  common::PeerID peer() const { return peer_; }
  DiffCalculator& checkout_calculator() { return checkout_; }

  // Imports the changes and applies their difference; the mode the
  // calculation reported.
  std::expected<DiffMode, common::DorvError> import(std::vector<Change> changes) {
    const VersionVector from = oplog_->vv();
    const Frontiers from_fr = oplog_->frontiers();
    if (auto imported = internal::testing::import_batch(*oplog_, std::move(changes)); !imported)
      return std::unexpected(std::move(imported.error()));
    DiffCalculator calc(RetainMode::once);
    auto out = calc.calc_diff_internal(*oplog_, from, from_fr, oplog_->vv(), oplog_->frontiers());
    if (!out)
      return std::unexpected(std::move(out.error()));
    if (auto r = apply(std::move(out->diffs), TriggerKind::import, oplog_->frontiers(), out->mode);
        !r)
      return std::unexpected(std::move(r.error()));
    return out->mode;
  }

  // Moves the state to `to` with the replica's long-lived calculator.
  std::expected<DiffMode, common::DorvError> checkout(const Frontiers& to) {
    const Frontiers from_fr = state_->frontiers();
    const auto from = oplog_->dag().frontiers_to_vv(from_fr);
    const auto to_vv = oplog_->dag().frontiers_to_vv(to);
    EXPECT_TRUE(from && to_vv);
    auto out = checkout_.calc_diff_internal(*oplog_, *from, from_fr, *to_vv, to);
    if (!out)
      return std::unexpected(std::move(out.error()));
    if (auto r = apply(std::move(out->diffs), TriggerKind::checkout, to, out->mode); !r)
      return std::unexpected(std::move(r.error()));
    return out->mode;
  }

  // A change of this peer on top of everything it holds.
  Change next_change() const {
    Change c;
    c.id = oplog_->next_id(peer_);
    c.deps = oplog_->frontiers();
    c.lamport = oplog_->dag().frontiers_to_next_lamport(c.deps);
    return c;
  }
  void push_op(Change& c, ContainerIdx container, InnerContent content) const {
    const common::Counter counter =
        c.ops.empty() ? c.id.counter : static_cast<common::Counter>(c.ops.back().end_counter());
    c.ops.push_unmerged(Op(counter, container, std::move(content)));
  }
  // Commits the change here; answers it for the other replicas.
  Change commit(Change c) {
    EXPECT_TRUE(import({c}).has_value());
    return c;
  }

  // --- What the state holds ---

  DorvValue value(ContainerIdx idx) {
    auto v = state_->store().get_value(idx);
    EXPECT_TRUE(v.has_value());
    if (!v)
      return DorvValue();
    if (!*v)
      return state::create_state_(idx, world_.config.text_style_config(), 0).get_value();
    return **v;
  }
  state::State* container(ContainerIdx idx) {
    auto s = state_->store().get_or_create_mut(idx);
    EXPECT_TRUE(s.has_value());
    return s ? *s : nullptr;
  }
  // The snapshot bytes of each container the world knows, an absent state
  // as its kind's empty one. A text's snapshot has a row per chunk, and
  // equal texts may be held in different chunks (a checkout splits what an
  // import from empty joins): a text is compared as its value and a row per
  // element, one per character, instead.
  std::vector<std::vector<std::uint8_t>> snapshot_bytes() {
    std::vector<std::vector<std::uint8_t>> out;
    for (ContainerIdx idx : world_.containers) {
      auto s = state_->store().get_container(idx);
      EXPECT_TRUE(s.has_value());
      std::vector<std::uint8_t> bytes;
      state::State absent = state::create_state_(idx, world_.config.text_style_config(), 0);
      state::State& held = s && *s ? **s : absent;
      if (state::RichtextState* text = held.as_richtext()) {
        bytes = text_rows(*text);
      } else {
        held.encode_snapshot_fast(bytes);
      }
      out.push_back(std::move(bytes));
    }
    return out;
  }
  // The value of each container the world knows.
  std::vector<DorvValue> values() {
    std::vector<DorvValue> out;
    for (ContainerIdx idx : world_.containers)
      out.push_back(value(idx));
    return out;
  }

 private:
  static std::vector<std::uint8_t> text_rows(state::RichtextState& text) {
    std::string rows;
    text.get_mut().iter([&](const RichtextStateChunk& e) {
      if (const TextChunk* t = e.text()) {
        std::size_t k = 0;
        for (std::size_t at = 0; at < t->as_str().size(); ++at) {
          const char c = t->as_str()[at];
          if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            rows += "|" + std::to_string(t->id().peer) + "@" + std::to_string(t->id().counter + k) +
                    "L" + std::to_string(t->id().lamport + k) + ":";
            ++k;
          }
          rows += c;
        }
        return;
      }
      const StyleOp& style = *e.anchor()->style;
      rows += std::string(e.anchor()->anchor_type == AnchorType::Start ? "|<" : "|>") +
              std::string(style.key.as_str()) + std::to_string(style.peer) + "@" +
              std::to_string(style.cnt) + "L" + std::to_string(style.lamport) +
              (style.value == DorvValue(true) ? "t" : "f") + std::to_string(style.info.data);
    });
    return {rows.begin(), rows.end()};
  }

  std::expected<void, common::DorvError> apply(std::vector<InternalContainerDiff> diffs,
                                               TriggerKind trigger, Frontiers version,
                                               DiffMode mode) {
    InternalDocDiff doc{common::InternalString(""), trigger, std::move(diffs), std::move(version)};
    return state_->apply_diff(std::move(doc), mode);
  }

  World& world_;
  common::PeerID peer_;
  std::unique_ptr<OpLog> oplog_;
  std::unique_ptr<state::DocState> state_;
  DiffCalculator checkout_{RetainMode::persist};
};

}  // namespace dorv::internal::diff_test
