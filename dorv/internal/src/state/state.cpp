// The dispatch of the container state operations by kind, and the empty
// state of each kind.
#include "dorv/internal/state/state.h"

#include "dorv/base/panic.h"

namespace dorv::internal::state {

namespace {

// Joins several lambdas into one callable for std::visit by inheriting their call operators.
// Overload resolution then picks the arm: where a lambda with a named type and a generic one match
// equally well, the named one wins, so special cases can stand beside a catch-all.
template <typename... F>
struct Overload : F... {
  using F::operator()...;
};
// Deduces the lambda types from the braces, as lambdas have no names to write out.
template <typename... F>
Overload(F...) -> Overload<F...>;

}  // namespace

ContainerIdx State::container_idx() const {
  return std::visit(Overload{[](const UnknownState& s) { return s.idx; },
                             [](const auto& p) { return p->container_idx(); }},
                    v_);
}

std::expected<void, common::DorvError> State::apply_diff(const InternalDiff& diff,
                                                         const StateDiffContext& ctx) {
  // The list, movable list, map and text arms report success once their call returns; only the
  // tree can hand back an error of its own. There is no catch-all arm, so a new kind does not
  // compile here until it is handled.
  return std::visit(
      Overload{[&](std::unique_ptr<ListState>& s) -> std::expected<void, common::DorvError> {
                 s->apply_diff(diff, ctx);
                 return {};
               },
               [&](std::unique_ptr<MovableListState>& s) -> std::expected<void, common::DorvError> {
                 s->apply_diff(diff, ctx);
                 return {};
               },
               [&](std::unique_ptr<MapState>& s) -> std::expected<void, common::DorvError> {
                 s->apply_diff(diff, ctx);
                 return {};
               },
               [&](std::unique_ptr<RichtextState>& s) -> std::expected<void, common::DorvError> {
                 s->apply_diff(diff);
                 return {};
               },
               [&](std::unique_ptr<TreeState>& s) { return s->apply_diff(diff, ctx); },
               [](UnknownState&) -> std::expected<void, common::DorvError> { return {}; }},
      v_);
}

// Checks a diff without changing the state. Lists, movable lists and texts have a check of their
// own, and only the movable list's depends on the mode. The other kinds pass here; a tree reports
// its errors from apply_diff instead.
std::expected<void, common::DorvError> State::validate_diff(const InternalDiff& diff,
                                                            DiffMode mode) const {
  if (const ListState* s = as_list())
    return s->validate_diff(diff);
  if (const MovableListState* s = as_movable_list())
    return s->validate_diff(diff, mode);
  if (const RichtextState* s = as_richtext())
    return s->validate_diff(diff);
  return {};
}

std::expected<LocalOpOutcome, common::DorvError> State::apply_local_op(const RawOp& raw,
                                                                       const Op& op) {
  return std::visit(
      Overload{[&](std::unique_ptr<TreeState>& s) { return s->apply_local_op(raw, op); },
               [](UnknownState&) -> std::expected<LocalOpOutcome, common::DorvError> {
                 base::panic("broken invariant: a local op reached a container of unknown kind");
               },
               [&](auto& s) -> std::expected<LocalOpOutcome, common::DorvError> {
                 // The return type is spelled out because std::visit needs the same result type
                 // from each arm.
                 return s->apply_local_op(raw, op);
               }},
      v_);
}

// A container of unknown kind has no content to show and gives a default-constructed value.
common::DorvValue State::get_value() const {
  return std::visit(Overload{[](const UnknownState&) { return common::DorvValue(); },
                             [](const auto& s) { return s->get_value(); }},
                    v_);
}

std::optional<Index> State::get_child_index(const common::ContainerID& id) const {
  return std::visit(
      Overload{[](const UnknownState&) -> std::optional<Index> { return std::nullopt; },
               [](const std::unique_ptr<RichtextState>&) -> std::optional<Index> {
                 // A text is answered here without asking the state, as is an unknown container
                 // above.
                 return std::nullopt;
               },
               [&](const auto& s) -> std::optional<Index> {
                 // Each kind returns an optional of its own index type, a TreeID for the tree for
                 // example, so the result is unwrapped and put into the common Index.
                 auto at = s->get_child_index(id);
                 if (!at)
                   return std::nullopt;
                 return Index(std::move(*at));
               }},
      v_);
}

bool State::is_state_empty() const {
  // An unknown container is never reported as empty, although get_value gives only a default value
  // for it and encode_snapshot_fast writes no bytes.
  return std::visit(Overload{[](const UnknownState&) { return false; },
                             [](const auto& s) { return s->is_state_empty(); }},
                    v_);
}

void State::encode_snapshot_fast(std::vector<std::uint8_t>& out) const {
  std::visit(
      Overload{[](const UnknownState&) {}, [&](const auto& s) { s->encode_snapshot_fast(out); }},
      v_);
}

// Only the text uses the style configuration and only the tree uses the peer. The switch has no
// default label, so a compiler that checks switches can point out a kind that was added but not
// handled. The unknown kind breaks out to the return below, which keeps just the index.
State create_state_(ContainerIdx idx, const RichtextState::StyleConfigHandle& config,
                    common::PeerID peer) {
  const common::ContainerType kind = idx.kind();
  switch (kind.kind()) {
    case common::ContainerType::Kind::map:
      return MapState(idx);
    case common::ContainerType::Kind::list:
      return ListState(idx);
    case common::ContainerType::Kind::text:
      return RichtextState(idx, config);
    case common::ContainerType::Kind::tree:
      return TreeState(idx, peer);
    case common::ContainerType::Kind::movable_list:
      return MovableListState(idx);
    case common::ContainerType::Kind::unknown:
      break;
  }
  return UnknownState{idx};
}

}  // namespace dorv::internal::state
