// A document state for the tests with a local editor: each edit is turned
// into its stored op through the arena (as a transaction does) and applied
// with apply_local_op; snapshots are exported and imported through the
// container store as the encoding does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dorv/common/detail/marker_check.h"
#include "dorv/internal/container/richtext/text_chunk.h"
#include "dorv/internal/oplog/op_convert.h"
#include "dorv/internal/state/doc_state.h"
#include "state_ops.h"

namespace dorv::internal::state::test {

inline common::DorvValue mergeable_marker(const common::ContainerID& parent, std::string_view key,
                                          std::uint8_t code) {
  const auto crc = common::detail::mergeable_marker_crc(parent, key, code);
  return common::DorvValue(std::vector<std::uint8_t>{
      0x00, 'D', 'M', 0x01, code, static_cast<std::uint8_t>(crc >> 16),
      static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
}

struct Doc {
  SharedArena arena;
  Configure config;
  PeerCell peer = std::make_shared<std::atomic<common::PeerID>>(1);
  DocState state{arena, config, peer};
  common::Counter counter = 0;
  common::Lamport lamport = 0;

  ContainerIdx root(std::string_view name, common::ContainerType type) {
    return arena.register_container(common::ContainerID::new_root(name, type));
  }
  ContainerIdx idx(const common::ContainerID& id) { return arena.register_container(id); }
  common::ContainerID id(ContainerIdx idx) const { return *arena.get_container_id(idx); }
  // The id a container made by the next op will have.
  common::ContainerID next_child(common::ContainerType type) const {
    return common::ContainerID::new_normal({peer->load(), counter}, type);
  }

  std::expected<void, common::DorvError> apply(ContainerIdx c, RawOpContent content,
                                               std::uint32_t atoms) {
    const RawOp raw{{peer->load(), counter}, lamport, c, content};
    const Op op = inner_convert_op(arena, std::move(content), counter, c);
    auto applied = state.apply_local_op(raw, op);
    counter += static_cast<common::Counter>(atoms);
    lamport += atoms;
    return applied;
  }
  void map_set(ContainerIdx c, std::string key, std::optional<common::DorvValue> value) {
    ASSERT_TRUE(apply(c, MapSet{common::InternalString(key), std::move(value)}, 1));
  }
  // A new child container under `key`; answers its handle.
  ContainerIdx map_child(ContainerIdx c, std::string key, common::ContainerType type) {
    const common::ContainerID child = next_child(type);
    map_set(c, std::move(key), common::DorvValue(child));
    return idx(child);
  }
  void list_insert(ContainerIdx c, std::uint64_t pos, std::vector<common::DorvValue> values) {
    const auto n = static_cast<std::uint32_t>(values.size());
    ASSERT_TRUE(apply(c, raw_op::ListOp(raw_op::Insert{std::move(values), pos}), n));
  }
  ContainerIdx list_child(ContainerIdx c, std::uint64_t pos, common::ContainerType type) {
    const common::ContainerID child = next_child(type);
    list_insert(c, pos, {common::DorvValue(child)});
    return idx(child);
  }
  void list_delete(ContainerIdx c, std::int64_t pos, std::int64_t len) {
    const DeleteSpanWithId span{{peer->load(), 0}, DeleteSpan{pos, len}};
    ASSERT_TRUE(apply(c, raw_op::ListOp(span), static_cast<std::uint32_t>(span.atom_len())));
  }
  void text_insert(ContainerIdx c, std::uint32_t pos, std::string_view text) {
    const auto n = static_cast<std::uint32_t>(count_unicode_chars(bytes::view_of(text)));
    ASSERT_TRUE(
        apply(c, raw_op::ListOp(raw_op::Insert{raw_op::Text{std::string(text), n}, pos}), n));
  }
  // A tree node under `parent` (none: the top); answers the node and its
  // data map.
  std::pair<common::TreeID, ContainerIdx> tree_create(ContainerIdx c,
                                                      std::optional<common::TreeID> parent,
                                                      std::uint8_t position = 0x80) {
    const common::TreeID node{peer->load(), counter};
    auto op = std::make_shared<const TreeOp>(TreeOp{
        TreeOp::Create{node, parent, fractional_index::FractionalIndex::from_bytes({position})}});
    EXPECT_TRUE(apply(c, op, 1));
    return {node, idx(tree_node_meta(node))};
  }
  void tree_delete(ContainerIdx c, common::TreeID node) {
    EXPECT_TRUE(apply(c, std::make_shared<const TreeOp>(TreeOp{TreeOp::Delete{node}}), 1));
  }
  void commit() {
    state.commit_txn(Frontiers(common::ID{peer->load(), counter - 1}), std::nullopt);
  }

  // The store's image after a flush.
  bytes::BytesSlice export_image() {
    EXPECT_TRUE(state.store().inner().flush());
    auto image = state.store().inner().kv().export_all();
    EXPECT_TRUE(image);
    return *image;
  }
  // Takes an image into this (empty) document.
  std::expected<void, common::DorvError> import_image(bytes::BytesSlice image) {
    if (auto checked = state.check_before_decode_snapshot(); !checked)
      return checked;
    auto fr = state.store().inner().decode(std::move(image));
    if (!fr) {
      state.reset_to_empty_for_failed_snapshot_import();
      return std::unexpected(std::move(fr.error()));
    }
    state.init_with_states_and_version(fr->value_or(Frontiers()));
    return {};
  }

  // The container's value with every child container's own value in place
  // of its reference.
  common::DorvValue deep_value(ContainerIdx c) {
    auto value = state.store().get_value(c);
    EXPECT_TRUE(value);
    if (!value)
      return common::DorvValue();
    // A container the store does not hold shows its kind's empty value.
    if (!*value)
      return create_state_(c, config.text_style_config(), 0).get_value();
    return deepen(**value, c.kind() == common::ContainerType::tree());
  }

 private:
  common::DorvValue deepen(const common::DorvValue& v, bool tree_records) {
    if (const auto* id = v.get<common::ContainerID>())
      return deep_value(idx(*id));
    if (const auto* list = v.get<common::DorvListValue>()) {
      std::vector<common::DorvValue> out;
      for (const auto& e : list->get())
        out.push_back(deepen(e, tree_records));
      return common::DorvValue(std::move(out));
    }
    if (const auto* map = v.get<common::DorvMapValue>()) {
      common::DorvMap out;
      for (const auto& [k, e] : map->get())
        out.emplace(k, deepen(e, tree_records));
      return common::DorvValue(std::move(out));
    }
    return v;
  }
};

}  // namespace dorv::internal::state::test
