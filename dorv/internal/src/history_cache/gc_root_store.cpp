/*
 * Turns the container states held by a GcStore into plain ShallowRootContent values that the
 * history cache can fill itself from. load_all goes through the container ids of the store and get
 * answers for one container; both lock the store and then call read. read decodes the state and
 * passes it to content_of, which picks the form of the content from the state's actual type. The
 * lock is held for the whole of either call, and the helpers rely on that instead of locking
 * again.
 */
#include "dorv/internal/history_cache/gc_root_store.h"

#include "dorv/internal/state/container_store.h"
#include "dorv/internal/state/state.h"

namespace dorv::internal {

namespace {

// Tries the state types one after another. A state that matches none of them, the tree included,
// comes out as an empty Tree content.
ShallowRootContent content_of(state::State& s) {
  if (const state::ListState* list = s.as_list()) {
    ShallowRootContent::List out;
    list->for_each([&out](const state::ListImpl::Elem& e) {
      // A plain list has no separate elements, so the element id stays empty.
      out.items.push_back({e.id, e.v, std::nullopt});
    });
    return {std::move(out)};
  }
  if (const state::MovableListState* list = s.as_movable_list()) {
    ShallowRootContent::List out;
    list->inner().for_each_item([&](const state::ListItem& item) {
      // An item that names no element has no value to look up and is left out.
      if (!item.pointed_by)
        return;
      const state::Element* elem = list->inner().element(*item.pointed_by);
      // If the named element is not found, the item keeps its place with a default value.
      out.items.push_back({item.id, elem ? elem->value : common::DorvValue(), item.pointed_by});
    });
    return {std::move(out)};
  }
  if (const state::MapState* map = s.as_map()) {
    ShallowRootContent::Map out;
    map->for_each([&out](const common::InternalString& key, const MapValue& v) {
      out.entries.push_back({key, v.value, v.lamp, v.peer});
    });
    return {std::move(out)};
  }
  if (state::RichtextState* text = s.as_richtext()) {
    ShallowRootContent::Text out;
    text->get_mut().iter([&out](const RichtextStateChunk& c) { out.chunks.push_back(c); });
    return {std::move(out)};
  }
  ShallowRootContent::Tree out;
  if (const state::TreeState* tree = s.as_tree()) {
    // The walk starts at Root, so nodes that do not hang below it are not listed. A node directly
    // under Root has no parent node and gets an empty parent.
    for (const state::TreeNode& node : tree->get_all_tree_nodes_under(TreeParentId::Root{})) {
      const common::TreeID* parent = node.parent.node();
      out.nodes.push_back({node.id, parent ? std::optional(*parent) : std::nullopt,
                           node.fractional_index, node.last_move});
    }
  }
  return {std::move(out)};
}

class GcRootStore : public ShallowRootStore {
 public:
  GcRootStore(std::shared_ptr<state::GcStore> gc, SharedArena arena, Configure configure,
              common::PeerID peer)
      : gc_(std::move(gc)),
        arena_(std::move(arena)),
        configure_(std::move(configure)),
        peer_(peer) {}

  std::expected<std::vector<std::pair<ContainerIdx, ShallowRootContent>>, common::DorvError>
  load_all() override {
    auto store = gc_->store.lock();
    if (auto loaded = store->load_all(); !loaded)
      return std::unexpected(std::move(loaded.error()));
    std::vector<std::pair<ContainerIdx, ShallowRootContent>> out;
    for (const common::ContainerID& id : store->iter_all_container_ids()) {
      // The result is keyed by container index, so an id the arena does not know cannot be listed
      // and is skipped.
      const std::optional<ContainerIdx> idx = arena_.id_to_idx(id);
      if (!idx)
        continue;
      auto content = read(*store, *idx);
      if (!content)
        return std::unexpected(std::move(content.error()));
      // Containers for which read finds nothing are dropped quietly, while an error above ends the
      // whole load.
      if (*content)
        out.emplace_back(*idx, std::move(**content));
    }
    return out;
  }

  std::expected<std::optional<ShallowRootContent>, common::DorvError> get(
      ContainerIdx container) override {
    auto store = gc_->store.lock();
    return read(*store, container);
  }

 private:
  // Has three outcomes: an error when lookup or decoding fails, an empty optional for a missing
  // container or one of unknown kind, and the content otherwise. The caller must already hold the
  // store's lock.
  std::expected<std::optional<ShallowRootContent>, common::DorvError> read(state::InnerStore& store,
                                                                           ContainerIdx idx) {
    auto wrapper = store.get_mut(idx);
    if (!wrapper)
      return std::unexpected(std::move(wrapper.error()));
    if (!*wrapper || (*wrapper)->kind().is_unknown())
      return std::nullopt;
    // Has to come before state() below, because content_of needs the decoded form; the index,
    // configuration and peer are kept in this class for this call.
    if (auto decoded = (*wrapper)->decode_state(idx, configure_, peer_); !decoded)
      return std::unexpected(std::move(decoded.error()));
    return content_of(*(*wrapper)->state());
  }

  // Shared ownership keeps the GcStore alive for as long as this object may read from it.
  std::shared_ptr<state::GcStore> gc_;
  SharedArena arena_;
  Configure configure_;
  common::PeerID peer_;
};

}  // namespace

// The class stays private to this file, so callers hold it through the ShallowRootStore interface.
std::shared_ptr<ShallowRootStore> shallow_root_store_of(std::shared_ptr<state::GcStore> gc,
                                                        SharedArena arena, Configure configure,
                                                        common::PeerID peer) {
  return std::make_shared<GcRootStore>(std::move(gc), std::move(arena), std::move(configure), peer);
}

}  // namespace dorv::internal
