/*
 * Keeps a set of IDs with at most one counter per peer, in the smallest form that fits: empty, one
 * inline ID, or a shared map of two or more peers. Building, pushing and removing move between
 * these forms, and a map with more than one owner is copied before it is changed. Decoding ends in
 * from_ids(), so it yields the same forms as building from a list. Byte and debug output sort the
 * IDs first, which hides the map's own order.
 */
#include "dorv/internal/version/frontiers.h"

#include <algorithm>

#include "dorv/common/leb128.h"

namespace dorv::internal {

using common::Counter;
using common::ID;
using common::PeerID;

namespace {
// A map with more IDs than this skips the equality test in update_frontiers_on_new_change() and
// goes straight to removal.
constexpr std::size_t kEqualityTestLimit = 8;
}  // namespace

Frontiers Frontiers::from_ids(std::span<const ID> ids) {
  if (ids.empty()) {
    return {};
  }
  if (ids.size() == 1) {
    return Frontiers(ids.front());
  }
  auto map = std::make_shared<PeerMap>();
  for (const ID& id : ids) {
    auto [it, inserted] = map->try_emplace(id.peer, id.counter);
    if (!inserted) {
      // The larger counter of a repeated peer wins: (1, 5), (1, 3) and (1, 7) leave (1, 7).
      it->second = std::max(it->second, id.counter);
    }
  }
  Frontiers out;
  // Repeated peers can shrink the list to one entry. It must then be held inline, because
  // as_single() does not look inside a map.
  if (map->size() == 1) {
    out.v_ = ID{map->begin()->first, map->begin()->second};
  } else {
    out.v_ = std::move(map);
  }
  return out;
}

std::size_t Frontiers::size() const {
  if (empty()) {
    return 0;
  }
  if (std::holds_alternative<ID>(v_)) {
    return 1;
  }
  return std::get<SharedMap>(v_)->size();
}

std::optional<ID> Frontiers::as_single() const {
  if (const auto* id = std::get_if<ID>(&v_)) {
    return *id;
  }
  return std::nullopt;
}

bool Frontiers::contains(ID id) const {
  if (const auto* one = std::get_if<ID>(&v_)) {
    return *one == id;
  }
  if (const auto* map = std::get_if<SharedMap>(&v_)) {
    const auto it = (*map)->find(id.peer);
    return it != (*map)->end() && it->second == id.counter;
  }
  return false;
}

std::vector<ID> Frontiers::ids() const {
  std::vector<ID> out;
  out.reserve(size());
  for_each([&](ID id) { out.push_back(id); });
  return out;
}

// Needs the map form; std::get throws otherwise. A shared map is replaced by a private copy first,
// so the other owners do not see the change.
PeerMap& Frontiers::writable_map() {
  auto& map = std::get<SharedMap>(v_);
  if (map.use_count() > 1) {
    map = std::make_shared<PeerMap>(*map);
  }
  return *map;
}

void Frontiers::push(ID id) {
  if (empty()) {
    v_ = id;
    return;
  }
  if (const auto* one = std::get_if<ID>(&v_)) {
    if (one->peer == id.peer) {
      if (id.counter > one->counter) {
        v_ = id;
      }
      return;
    }
    auto map = std::make_shared<PeerMap>();
    map->emplace(one->peer, one->counter);
    map->emplace(id.peer, id.counter);
    v_ = std::move(map);
    return;
  }
  PeerMap& map = writable_map();
  auto [it, inserted] = map.try_emplace(id.peer, id.counter);
  if (!inserted) {
    it->second = std::max(it->second, id.counter);
  }
}

void Frontiers::remove(ID id) {
  if (const auto* one = std::get_if<ID>(&v_)) {
    if (*one == id) {
      v_ = std::monostate{};
    }
    return;
  }
  // Testing for the exact ID first keeps an entry of the same peer with another counter, and
  // avoids copying a shared map when there is nothing to erase.
  if (!std::holds_alternative<SharedMap>(v_) || !contains(id)) {
    return;
  }
  writable_map().erase(id.peer);
  settle_after_removal();
}

void Frontiers::settle_after_removal() {
  const auto& map = *std::get<SharedMap>(v_);
  if (map.empty()) {
    v_ = std::monostate{};
  } else if (map.size() == 1) {
    // The new ID is read out of the map before the assignment lets go of it.
    v_ = ID{map.begin()->first, map.begin()->second};
  }
}

// Puts id_last in place of the IDs it depends on. With {(1, 4), (2, 7)}, deps {(2, 7)} and id_last
// (2, 8), the removal leaves (1, 4) and the push gives {(1, 4), (2, 8)}. The equality test is a
// shortcut to the same result, since removing every ID would leave id_last alone.
void Frontiers::update_frontiers_on_new_change(ID id_last, const Frontiers& deps) {
  const bool wide = std::holds_alternative<SharedMap>(v_) && size() > kEqualityTestLimit;
  if (!wide && *this == deps) {
    v_ = id_last;
    return;
  }
  deps.for_each([this](ID dep) { remove(dep); });
  push(id_last);
}

bool Frontiers::shares_map_with(const Frontiers& other) const {
  const auto* a = std::get_if<SharedMap>(&v_);
  const auto* b = std::get_if<SharedMap>(&other.v_);
  return a && b && *a == *b;
}

bool operator==(const Frontiers& a, const Frontiers& b) {
  if (a.shares_map_with(b)) {
    return true;
  }
  // Each peer occurs once per set, so with equal sizes it is enough to find every ID of one in the
  // other.
  if (a.size() != b.size()) {
    return false;
  }
  bool equal = true;
  a.for_each([&](ID id) { equal = equal && b.contains(id); });
  return equal;
}

namespace {
std::vector<ID> sorted_ids(const Frontiers& frontiers) {
  std::vector<ID> ids = frontiers.ids();
  std::sort(ids.begin(), ids.end());
  return ids;
}
}  // namespace

void Frontiers::write_to(std::vector<std::uint8_t>& out) const {
  const auto ids = sorted_ids(*this);
  common::put_uleb128(out, ids.size());
  for (const ID& id : ids) {
    id.write_to(out);
  }
}

std::vector<std::uint8_t> Frontiers::encode() const {
  std::vector<std::uint8_t> out;
  write_to(out);
  return out;
}

common::WireResult<Frontiers> Frontiers::read_from(common::WireReader& in) {
  // An identifier takes at least two bytes: the peer and the counter.
  const auto count = in.count(2);
  if (!count) {
    return std::unexpected(count.error());
  }
  std::vector<ID> ids;
  ids.reserve(*count);
  for (std::size_t i = 0; i < *count; ++i) {
    auto id = ID::read_from(in);
    if (!id) {
      return std::unexpected(id.error());
    }
    ids.push_back(*id);
  }
  // IDs that repeat a peer are merged here, so the result may hold fewer than the count read.
  return from_ids(ids);
}

common::WireResult<Frontiers> Frontiers::decode(bytes::ByteView bytes) {
  common::WireReader in(bytes);
  return read_from(in);
}

std::string to_debug_string(const Frontiers& frontiers) {
  std::string out = "Frontiers([";
  const char* sep = "";
  for (const ID& id : sorted_ids(frontiers)) {
    out += sep + common::to_debug_string(id);
    sep = ", ";
  }
  return out + "])";
}

}  // namespace dorv::internal
