// `Frontiers`: a version named by its latest operation identifiers (the heads
// of the causal graph): what a change records as its dependencies and what the
// document state keeps as its current version.
//
// Three forms: empty; one `ID` held inline (no allocation, the common case of
// a linear history); or many, a shared map from peer to counter holding at
// least two peers, copied on the first write while another copy shares it. At
// most one identifier per peer: adding one of a peer already present keeps the
// greater counter. A frontiers of one identifier is always in the one-ID form
// and an empty one always in the empty form.
//
// Byte form: the identifiers sorted by peer (unsigned), then counter (signed),
// as an unsigned LEB128 count and per identifier the peer as unsigned LEB128
// and the counter as zigzag LEB128; equal frontiers have equal bytes, and the
// empty frontiers is the single byte 00.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/ids.h"
#include "dorv/common/wire.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {

class Frontiers {
 public:
  Frontiers() = default;
  Frontiers(common::ID id) : v_(id) {}  // NOLINT: one identifier is a frontiers
  // 0 identifiers: empty; 1: the one-ID form; more: the greatest counter per
  // peer, in the one-ID form when only one peer remains.
  static Frontiers from_ids(std::span<const common::ID> ids);
  Frontiers(std::initializer_list<common::ID> ids)
      : Frontiers(from_ids(std::span(ids.begin(), ids.size()))) {}

  bool empty() const { return std::holds_alternative<std::monostate>(v_); }
  std::size_t size() const;
  // The identifier of the one-ID form.
  std::optional<common::ID> as_single() const;
  bool contains(common::ID id) const;
  // The identifiers; the many form in map order, which carries no meaning.
  std::vector<common::ID> ids() const;
  template <class F>
  void for_each(F&& f) const;

  void push(common::ID id);
  // Removes exactly `id` (same peer and counter) when present.
  void remove(common::ID id);
  // A change whose last operation is `id_last` and whose dependencies are
  // `deps` joins the history.
  void update_frontiers_on_new_change(common::ID id_last, const Frontiers& deps);

  void write_to(std::vector<std::uint8_t>& out) const;
  std::vector<std::uint8_t> encode() const;
  static common::WireResult<Frontiers> read_from(common::WireReader& in);
  static common::WireResult<Frontiers> decode(bytes::ByteView bytes);

  // Whether both are the many form over one shared map.
  bool shares_map_with(const Frontiers& other) const;

  friend bool operator==(const Frontiers& a, const Frontiers& b);

 private:
  using SharedMap = std::shared_ptr<PeerMap>;
  PeerMap& writable_map();
  void settle_after_removal();

  std::variant<std::monostate, common::ID, SharedMap> v_;
};

template <class F>
void Frontiers::for_each(F&& f) const {
  if (const auto* id = std::get_if<common::ID>(&v_)) {
    f(*id);
  } else if (const auto* map = std::get_if<SharedMap>(&v_)) {
    for (const auto& [peer, counter] : **map) {
      f(common::ID{peer, counter});
    }
  }
}

// "Frontiers([counter@peer, ...])", identifiers ascending.
std::string to_debug_string(const Frontiers& frontiers);

}  // namespace dorv::internal
