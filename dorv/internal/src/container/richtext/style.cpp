/*
 * Keeps the style operations that apply to a stretch of rich text and reduces them to one value
 * per key. Operations are grouped by key and lie in a vector sorted by style_op_before, an order
 * the binary searches depend on. Lamport and peer together identify an operation when it is added,
 * removed or intersected. StyleMeta then takes the last operation of each set as the one that
 * counts.
 */
#include "dorv/internal/container/richtext/style.h"

#include <algorithm>
#include <bitset>

#include "dorv/common/hash.h"

namespace dorv::internal {

// Covers the same six fields as operator==, so equal operations hash alike. A field added to one
// must be added to the other.
std::uint64_t StyleOp::hash() const {
  common::FastHasher h;
  h.write_u32(lamport);
  h.write_u64(peer);
  h.write_u32(static_cast<std::uint32_t>(cnt));
  h.write_str(key.as_str());
  value.hash_into(h);
  h.write_u8(info.data);
  return h.finish();
}

bool operator==(const StyleOp& a, const StyleOp& b) {
  return a.lamport == b.lamport && a.peer == b.peer && a.cnt == b.cnt && a.key == b.key &&
         a.value == b.value && a.info == b.info;
}

namespace {

// The first entry not before `op`.
auto lower_bound(const std::vector<SharedStyleOp>& set, const StyleOp& op) {
  return std::lower_bound(set.begin(), set.end(), op, [](const SharedStyleOp& e, const StyleOp& o) {
    return style_op_before(*e, o);
  });
}

// The identity used inside a set: key, value and the other fields are not compared.
bool same_pair(const StyleOp& a, const StyleOp& b) {
  return a.lamport == b.lamport && a.peer == b.peer;
}

}  // namespace

// The insertion point doubles as the duplicate test. An operation whose lamport and peer are
// already present is dropped and the earlier one stays.
void StyleValue::insert(SharedStyleOp op) {
  auto at = lower_bound(set_, *op);
  if (at != set_.end() && same_pair(**at, *op))
    return;
  set_.insert(at, std::move(op));
}

bool StyleValue::remove(const StyleOp& op) {
  auto at = lower_bound(set_, op);
  if (at == set_.end() || !same_pair(**at, op))
    return false;
  set_.erase(at);
  return true;
}

bool StyleValue::contains(const StyleOp& op) const {
  auto at = lower_bound(set_, op);
  return at != set_.end() && same_pair(**at, op);
}

// Keeps this set's own entries, in their order, so the vector stays sorted without another sort.
void StyleValue::retain_common(const StyleValue& other) {
  std::erase_if(set_, [&other](const SharedStyleOp& op) { return !other.contains(*op); });
}

// Comparing entry by entry is enough because both vectors are sorted the same way.
bool operator==(const StyleValue& a, const StyleValue& b) {
  return std::ranges::equal(a.set_, b.set_, same_style_op);
}

void Styles::add(const SharedStyleOp& op) {
  styles[StyleKey{op->key}].insert(op);
}

bool Styles::remove(const StyleOp& op) {
  auto at = styles.find(StyleKey{op.key});
  if (at == styles.end() || !at->second.remove(op))
    return false;
  // A key goes away with its last operation, so a map that held just this key becomes empty again
  // and compares equal to one that never had it.
  if (at->second.empty())
    styles.erase(at);
  return true;
}

// A key survives when both sides share at least one operation under it, not merely the key. Two
// runs made bold by different operations therefore have nothing in common.
Styles Styles::intersect(const Styles& right) const {
  Styles out;
  if (right.empty())
    return out;
  for (const auto& [key, value] : styles) {
    auto there = right.styles.find(key);
    if (there == right.styles.end())
      continue;
    StyleValue kept = value;
    kept.retain_common(there->second);
    if (!kept.empty())
      out.styles.emplace(key, std::move(kept));
  }
  return out;
}

const Styles& empty_styles() {
  // Allocated once and never freed, so references to it stay valid even while other static objects
  // are destroyed.
  static const Styles* const empty = new Styles();
  return *empty;
}

StyleMeta::StyleMeta(const Styles& styles) {
  for (const auto& [key, value] : styles.styles) {
    if (value.empty())
      continue;
    // The set is sorted, so its last entry is the winner; empty sets were skipped above because
    // they have none.
    const StyleOp& op = *value.last();
    items_.emplace(key.key, StyleMetaItem{op.lamport, op.peer, op.value});
  }
}

// Returns null for an unknown key. The pointer leads into the map, and a later insert of the same
// key changes the item behind it.
const StyleMetaItem* StyleMeta::get(std::string_view key) const {
  auto at = items_.find(common::InternalString(key));
  return at == items_.end() ? nullptr : &at->second;
}

void StyleMeta::insert(common::InternalString key, StyleMetaItem item) {
  items_.insert_or_assign(std::move(key), std::move(item));
}

std::map<common::InternalString, common::DorvValue> StyleMeta::to_value_map() const {
  std::map<common::InternalString, common::DorvValue> out;
  for (const auto& [key, item] : items_)
    out.emplace(key, item.value);
  return out;
}

std::string to_debug_string(const TextStyleInfoFlag& flag) {
  return "TextStyleInfo { data: 0b" + std::bitset<8>(flag.data).to_string() +
         ", expand_before: " + (flag.expand_before() ? "true" : "false") +
         ", expand_after: " + (flag.expand_after() ? "true" : "false") + " }";
}

std::string to_debug_string(const StyleOp& op) {
  return "StyleOp { lamport: " + std::to_string(op.lamport) + ", peer: " + std::to_string(op.peer) +
         ", cnt: " + std::to_string(op.cnt) + ", key: " + common::to_debug_string(op.key) +
         ", value: " + common::to_debug_string(op.value) + ", info: " + to_debug_string(op.info) +
         " }";
}

// Operations appear as lamport and peer, for example "Styles { bold: [L3@1, L5@2] }"; an empty map
// gives "Styles { }".
std::string to_debug_string(const Styles& styles) {
  // Keys in order, so the text does not depend on the hash map.
  std::map<std::string_view, const StyleValue*> sorted;
  for (const auto& [key, value] : styles.styles)
    sorted.emplace(key.key.as_str(), &value);
  std::string out = "Styles {";
  for (const auto& [key, value] : sorted) {
    out += " ";
    out += key;
    out += ": [";
    for (std::size_t i = 0; i < value->size(); ++i) {
      if (i > 0)
        out += ", ";
      const StyleOp& op = *value->ops()[i];
      out += "L" + std::to_string(op.lamport) + "@" + std::to_string(op.peer);
    }
    out += "]";
  }
  return out + " }";
}

}  // namespace dorv::internal
