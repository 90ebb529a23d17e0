/*
 * Keeps the state of a map container: each key's value with the peer and lamport of the write that
 * set it, where a deleted key may stay as an entry without a value. Entries sit in a sorted vector
 * while they are few and in an ordered map beyond kMaxVectorLen, and ChildContainers makes the
 * same kind of switch between a vector and a hash table. Remote differences and local operations
 * both go through MapState::insert, which keeps the entries, the count of present values in size_
 * and the index from child container to key in step. MapState::remove does the same when a
 * checkout takes a key out altogether.
 */
#include "dorv/internal/state/map_state.h"

#include <algorithm>

#include "dorv/base/panic.h"

namespace dorv::internal::state {

namespace {

// The pointer refers into v and lives no longer than the value it holds. Null covers both a
// missing value and one that is not a container.
const common::ContainerID* container_of(const std::optional<common::DorvValue>& v) {
  return v ? v->get<common::ContainerID>() : nullptr;
}

}  // namespace

std::optional<common::InternalString> ChildContainers::get(const common::ContainerID& id) const {
  if (const auto* pairs = std::get_if<Pairs>(&v_)) {
    for (const auto& [child, key] : *pairs) {
      if (child == id)
        return key;
    }
    return std::nullopt;
  }
  const auto& hashed = std::get<Hashed>(v_);
  const auto it = hashed.find(id);
  if (it == hashed.end())
    return std::nullopt;
  return it->second;
}

// An id is recorded once: inserting it again changes the key that holds it.
void ChildContainers::insert(const common::ContainerID& id, const common::InternalString& key) {
  if (auto* pairs = std::get_if<Pairs>(&v_)) {
    for (auto& [child, held_by] : *pairs) {
      if (child == id) {
        held_by = key;
        return;
      }
    }
    if (pairs->size() < kMaxVectorLen) {
      pairs->emplace_back(id, key);
      return;
    }
    // The vector is full, so its pairs move to a hash table and the new one is added below.
    // Assigning v_ destroys the vector, so pairs must not be used after that.
    Hashed hashed;
    for (auto& [child, held_by] : *pairs)
      hashed.emplace(std::move(child), std::move(held_by));
    v_ = std::move(hashed);
  }
  std::get<Hashed>(v_).insert_or_assign(id, key);
}

std::optional<common::InternalString> ChildContainers::remove(const common::ContainerID& id) {
  if (auto* pairs = std::get_if<Pairs>(&v_)) {
    for (std::size_t i = 0; i < pairs->size(); ++i) {
      if ((*pairs)[i].first == id) {
        // The last pair fills the gap, which changes the order; lookups scan the whole vector, so
        // order carries no meaning here.
        std::swap((*pairs)[i], pairs->back());
        common::InternalString key = std::move(pairs->back().second);
        pairs->pop_back();
        return key;
      }
    }
    return std::nullopt;
  }
  auto& hashed = std::get<Hashed>(v_);
  const auto it = hashed.find(id);
  if (it == hashed.end())
    return std::nullopt;
  common::InternalString key = std::move(it->second);
  hashed.erase(it);
  // True from kMaxVectorLen pairs down, the mirror of insert: one pair above the limit makes the
  // table, and falling back to the limit restores the vector.
  if (hashed.size() < kMaxVectorLen + 1) {
    Pairs pairs;
    for (auto& [child, held_by] : hashed)
      pairs.emplace_back(child, std::move(held_by));
    v_ = std::move(pairs);
  }
  return key;
}

std::size_t ChildContainers::size() const {
  if (const auto* pairs = std::get_if<Pairs>(&v_))
    return pairs->size();
  return std::get<Hashed>(v_).size();
}

std::size_t MapState::entry_count() const {
  if (const auto* v = std::get_if<Pairs>(&entries_))
    return v->size();
  return std::get<Ordered>(entries_).size();
}

void MapState::forget_child(const common::DorvValue& value, const common::InternalString& key) {
  // Another key may hold the same container (only a malformed history does
  // that); its record stays.
  const auto* id = value.get<common::ContainerID>();
  if (id && children_.get(*id) == key)
    children_.remove(*id);
}

// Stores the entry without comparing ids, so a caller that must respect newer writes checks first,
// as apply_diff does. The result is the entry replaced, or nullopt for a key that had none; a
// replaced entry may itself hold no value.
std::optional<MapValue> MapState::insert(const common::InternalString& key, MapValue value) {
  const common::ContainerID* child = container_of(value.value);
  if (child)
    children_.insert(*child, key);
  const bool has_value = value.value.has_value();
  std::optional<MapValue> old;
  if (auto* v = std::get_if<Pairs>(&entries_)) {
    const auto it = std::lower_bound(
        v->begin(), v->end(), key,
        [](const auto& e, const common::InternalString& k) { return e.first < k; });
    if (it != v->end() && it->first == key) {
      old = std::exchange(it->second, std::move(value));
    } else if (v->size() < kMaxVectorLen) {
      v->insert(it, {key, std::move(value)});
    } else {
      Ordered ordered;
      // The vector is sorted, so each key belongs at the end and the hint spares a search. The new
      // key can fall anywhere and is placed by an ordinary emplace.
      for (auto& [k, mv] : *v)
        ordered.emplace_hint(ordered.end(), std::move(k), std::move(mv));
      ordered.emplace(key, std::move(value));
      entries_ = std::move(ordered);
    }
  } else {
    // Keys in order (as a snapshot is read) go in at the end without a search.
    auto& ordered = std::get<Ordered>(entries_);
    const std::size_t before = ordered.size();
    // The hinted form returns just an iterator, so an unchanged size is the sign that the key
    // existed. In that case try_emplace has not moved from value, and it can still be exchanged in
    // below.
    const auto it = ordered.try_emplace(ordered.end(), key, std::move(value));
    if (ordered.size() == before)
      old = std::exchange(it->second, std::move(value));
  }
  if (!old) {
    size_ += has_value ? 1 : 0;
    return old;
  }
  if (const common::ContainerID* was = container_of(old->value); was && (!child || *was != *child))
    forget_child(*old->value, key);
  // size_ counts entries with a value, so it moves only when presence changes: none to some adds
  // one, some to none takes one off, and replacing one value by another leaves it.
  if (!old->value && has_value)
    ++size_;
  else if (old->value && !has_value)
    --size_;
  return old;
}

// Drops the entry with its peer and lamport, unlike inserting an empty value, which keeps them for
// later comparisons. An absent key is a no-op.
void MapState::remove(const common::InternalString& key) {
  std::optional<MapValue> removed;
  if (auto* v = std::get_if<Pairs>(&entries_)) {
    const auto it = std::lower_bound(
        v->begin(), v->end(), key,
        [](const auto& e, const common::InternalString& k) { return e.first < k; });
    if (it == v->end() || it->first != key)
      return;
    removed = std::move(it->second);
    v->erase(it);
  } else {
    auto& ordered = std::get<Ordered>(entries_);
    const auto it = ordered.find(key);
    if (it == ordered.end())
      return;
    removed = std::move(it->second);
    ordered.erase(it);
    if (ordered.size() < kMaxVectorLen + 1) {
      // Walking the ordered map yields sorted keys, which the binary searches on the vector depend
      // on.
      Pairs pairs;
      for (auto& [k, mv] : ordered)
        pairs.emplace_back(k, std::move(mv));
      entries_ = std::move(pairs);
    }
  }
  if (removed->value) {
    --size_;
    forget_child(*removed->value, key);
  }
}

// The pointer refers into the entries and must not be kept across insert or remove. The vector was
// sorted with InternalString's own order and is searched here by text, so the two orders have to
// agree.
const MapValue* MapState::get_entry(std::string_view key) const {
  if (const auto* v = std::get_if<Pairs>(&entries_)) {
    const auto it =
        std::lower_bound(v->begin(), v->end(), key,
                         [](const auto& e, std::string_view k) { return e.first.as_str() < k; });
    return it != v->end() && it->first == key ? &it->second : nullptr;
  }
  const auto& ordered = std::get<Ordered>(entries_);
  const auto it = ordered.find(key);
  return it == ordered.end() ? nullptr : &it->second;
}

// nullopt stands for an absent key and for a deleted one alike; get_entry tells them apart.
std::optional<common::DorvValue> MapState::get(std::string_view key) const {
  const MapValue* entry = get_entry(key);
  return entry ? entry->value : std::nullopt;
}

void MapState::apply_diff(const InternalDiff& diff, const StateDiffContext& ctx) {
  const auto* delta = diff.get<MapDelta>();
  if (!delta)
    base::panic("broken invariant: a map state was given a difference of another kind");
  for (const auto& [key, update] : delta->updated) {
    // An empty update takes the entry away, as when a checkout goes back before the key's first
    // write. A deletion made by an operation is instead an update whose value is empty, and it
    // goes through insert.
    if (!update) {
      if (ctx.mode != DiffMode::checkout)
        base::panic("broken invariant: a map difference deletes a key outside a checkout");
      remove(key);
      continue;
    }
    // An import keeps the current entry when its id is greater; an equal id does not stop the
    // update. Other modes skip the comparison, because a checkout may have to put an older write
    // back.
    if (ctx.mode == DiffMode::import || ctx.mode == DiffMode::import_greater_updates) {
      const MapValue* current = get_entry(key.as_str());
      if (current &&
          common::IdLp{current->peer, current->lamp} > common::IdLp{update->peer, update->lamp})
        continue;
    }
    insert(key, *update);
  }
}

LocalOpOutcome MapState::apply_local_op(const RawOp& raw, const Op& op) {
  const MapSet* set = op.content.as_map();
  if (!set)
    base::panic("broken invariant: a map state was given an operation of another kind");
  LocalOpOutcome outcome;
  // A local write replaces whatever is there, with no comparison of ids. Setting no value is how a
  // key is deleted, and a container that was held is reported to the caller.
  const std::optional<MapValue> old =
      insert(set->key, MapValue{set->value, raw.lamport, raw.id.peer});
  if (old) {
    if (const common::ContainerID* was = container_of(old->value))
      outcome.deleted_containers.push_back(*was);
  }
  return outcome;
}

common::DorvValue MapState::get_value() const {
  common::DorvMap map;
  // size_ leaves out deleted keys, so it is exactly the number of pairs added.
  map.reserve(size_);
  for_each([&map](const common::InternalString& key, const MapValue& v) {
    if (v.value)
      map.emplace(std::string(key.as_str()), *v.value);
  });
  return common::DorvValue(std::move(map));
}

}  // namespace dorv::internal::state
