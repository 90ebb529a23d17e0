// The cache groups: filling them from the history and from a shallow root,
// keeping them current, dropping them.
#include "dorv/internal/history_cache/container_history_cache.h"

#include <algorithm>
#include <variant>

#include "dorv/internal/op/op.h"

namespace dorv::internal {

namespace {

// The version vector holds the end after the last known counter, so counter 4 raises the peer to
// 5. Taking the maximum keeps an older id from lowering it. Negative counters are ignored, and so
// is the largest one, for which adding 1 would overflow.
void raise(VersionVector& vv, common::ID id) {
  if (id.counter >= 0 && id.counter < std::numeric_limits<common::Counter>::max())
    vv.insert(id.peer, std::max(vv.get_clamped(id.peer), id.counter + 1));
}

}  // namespace

// Does nothing until a group has been built. Changes that arrive earlier need no record here,
// because the first build walks the whole history.
void ContainerHistoryCache::insert_by_new_change(const Change& change, bool for_checkout,
                                                 bool for_importing) {
  if (!for_checkout_ && !for_importing_)
    return;
  record(change, for_checkout, for_importing);
}

// An operation is stored just when its group is both asked for by the flag and present. The flags
// let one group be filled without feeding the history a second time to one that is already full.
void ContainerHistoryCache::record(const Change& change, bool for_checkout, bool for_importing) {
  // Each cache takes the operations of its kind on containers of its kind;
  // any other pairing holds nothing a cache answers from and is passed over.
  // Decoded blocks and the states' local checks never let one through, so
  // this only keeps a cache fill from depending on them.
  for (const Op& op : change.ops) {
    const common::ContainerType kind = op.container.kind();
    // Operations in a change have consecutive lamports: with a change starting at counter 10 and
    // lamport 50, the operation at counter 13 gets 53.
    const common::Lamport lamport =
        change.lamport + static_cast<common::Lamport>(op.counter - change.id.counter);
    switch (kind.kind()) {
      case common::ContainerType::Kind::tree: {
        if (!for_importing || !for_importing_)
          break;
        const auto* tree = std::get_if<std::shared_ptr<const TreeOp>>(&op.content.variant());
        if (!tree || !*tree)
          break;
        // Indexing creates a null entry for a tree seen for the first time, which is why it is
        // filled in right after.
        std::unique_ptr<HistoryCacheForImporting>& entry = (*for_importing_)[op.container];
        if (!entry)
          entry = std::make_unique<HistoryCacheForImporting>();
        // Just the list of operations grows here; the entry's move cache and its version vector
        // are left untouched.
        entry->ops.emplace(common::IdLp{change.id.peer, lamport},
                           GroupedTreeOpInfo{*tree, op.counter});
        break;
      }
      case common::ContainerType::Kind::map:
        if (for_checkout && for_checkout_ && op.content.as_map())
          for_checkout_->map.insert(
              RichOp::borrowed(op, change.id.peer, lamport, change.timestamp));
        break;
      case common::ContainerType::Kind::movable_list:
        if (for_checkout && for_checkout_ && op.content.as_list())
          for_checkout_->movable_list.insert(
              RichOp::borrowed(op, change.id.peer, lamport, change.timestamp));
        break;
      default:
        // Lists and texts are not cached; unknown kinds are skipped.
        break;
    }
  }
}

// Builds whatever is missing of both groups, so that one slow walk over the history serves the
// two. The returned pointer leads into this object and ends with free_all.
std::expected<ForCheckout*, common::DorvError> ContainerHistoryCache::get_checkout_index() {
  if (for_checkout_ && for_importing_)
    return &*for_checkout_;
  // Noted before the groups are created, so that a failure drops the ones made by this call and
  // keeps one that was already complete.
  const bool new_checkout = !for_checkout_;
  const bool new_importing = !for_importing_;
  // The groups must exist before the fill, because record passes over an absent group.
  if (new_checkout)
    for_checkout_.emplace();
  if (new_importing)
    for_importing_.emplace();
  if (auto filled = init_cache_by_visit_all_change_slow(new_checkout, new_importing); !filled) {
    // Half-filled groups would answer wrongly; the next question tries again.
    if (new_checkout)
      for_checkout_.reset();
    if (new_importing)
      for_importing_.reset();
    return std::unexpected(std::move(filled.error()));
  }
  return &*for_checkout_;
}

// Builds the importing group alone and leaves the checkout group as it is. A tree with no recorded
// operations gets an empty entry, not an error. The entry is held by unique_ptr, so its address
// does not depend on where the map keeps the pointer; it ends with free_all.
std::expected<HistoryCacheForImporting*, common::DorvError>
ContainerHistoryCache::get_importing_cache(ContainerIdx tree) {
  if (!for_importing_) {
    for_importing_.emplace();
    if (auto filled = init_cache_by_visit_all_change_slow(false, true); !filled) {
      for_importing_.reset();
      return std::unexpected(std::move(filled.error()));
    }
  }
  std::unique_ptr<HistoryCacheForImporting>& entry = (*for_importing_)[tree];
  if (!entry)
    entry = std::make_unique<HistoryCacheForImporting>();
  return entry.get();
}

// Fills from the history first and then from the shallow root, if one is set. A failed load_all is
// reported after the history has already been recorded, so the callers must throw the new groups
// away.
std::expected<void, common::DorvError> ContainerHistoryCache::init_cache_by_visit_all_change_slow(
    bool build_checkout, bool build_importing) {
  if ((!build_checkout && !build_importing) || (!for_checkout_ && !for_importing_))
    return {};
  store_.visit_all_changes(
      [&](const Change& change) { record(change, build_checkout, build_importing); });
  if (!shallow_root_)
    return {};
  auto states = shallow_root_->load_all();
  if (!states)
    return std::unexpected(std::move(states.error()));
  for (const auto& [container, content] : *states)
    record_shallow_root(container, content, build_checkout, build_importing);
  return {};
}

// Enters the state at the shallow root as if it were history, so that questions reaching back that
// far find a value. Plain lists and texts match no branch, just as in record.
void ContainerHistoryCache::record_shallow_root(ContainerIdx container,
                                                const ShallowRootContent& content,
                                                bool build_checkout, bool build_importing) {
  const common::ContainerType::Kind kind = container.kind().kind();
  if (kind == common::ContainerType::Kind::movable_list && build_checkout && for_checkout_) {
    if (const auto* list = std::get_if<ShallowRootContent::List>(&content.v)) {
      for (const ShallowListItem& item : list->items) {
        // Without an element id there is nothing to file the value under.
        if (item.elem)
          for_checkout_->movable_list.insert_root_element(item.elem->to_idlp(), item.id,
                                                          item.value);
      }
    }
  } else if (kind == common::ContainerType::Kind::map && build_checkout && for_checkout_) {
    if (const auto* map = std::get_if<ShallowRootContent::Map>(&content.v)) {
      for (const ShallowMapEntry& e : map->entries)
        for_checkout_->map.insert_root_value(container, e.key, e.value, e.peer, e.lamport);
    }
  } else if (kind == common::ContainerType::Kind::tree && build_importing && for_importing_) {
    const auto* tree = std::get_if<ShallowRootContent::Tree>(&content.v);
    if (!tree)
      return;
    std::unique_ptr<HistoryCacheForImporting>& entry = (*for_importing_)[container];
    if (!entry)
      entry = std::make_unique<HistoryCacheForImporting>();
    // Each node stands as a move to where it is, stamped with its last move.
    for (const ShallowTreeNode& node : tree->nodes) {
      auto op =
          std::make_shared<const TreeOp>(TreeOp{TreeOp::Move{node.id, node.parent, node.position}});
      // The same shared operation goes into the list here and into the node's moves below.
      entry->ops.emplace(common::IdLp{node.last_move.peer, node.last_move.lamport},
                         GroupedTreeOpInfo{op, node.last_move.counter});
      auto cache = entry->tree.lock();
      // Covers both the node's own id and its last move, so the cache's version includes what the
      // root state already contains.
      raise(cache->cache_vv, node.id.id());
      raise(cache->cache_vv, node.last_move.id());
      cache->moves[node.id].insert(MoveLamportAndID{op, node.last_move, true});
    }
  }
}

// Pointers handed out earlier are dead after this, and new changes are ignored until a getter
// builds the groups again. The shallow root store is kept for that rebuild.
void ContainerHistoryCache::free_all() {
  for_checkout_.reset();
  for_importing_.reset();
}

// The store is read while a group is being filled, so it has to be set before that for its states
// to be included; groups already built are not touched.
void ContainerHistoryCache::set_shallow_root_store(std::shared_ptr<ShallowRootStore> store) {
  shallow_root_ = std::move(store);
}

}  // namespace dorv::internal
