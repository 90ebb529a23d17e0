// The shared arena's operations: each takes one of its three locks for one
// step and releases it before taking the next.
#include "dorv/internal/arena/shared_arena.h"

#include <string>
#include <utility>

#include "dorv/base/panic.h"
#include "str_arena.h"

namespace dorv::internal {

using common::ContainerID;
using common::DorvValue;
using common::OffsetRange;

// The containers are built from the clamped `limits` member, not from the argument, so `limits`
// has to be initialized before `containers`.
SharedArena::Inner::Inner(const ArenaLimits& arena_limits)
    : limits(arena_limits.clamped()),
      strings(std::make_shared<sync::Mutex<StrArena>>()),
      containers(limits) {}

SharedArena::Inner::~Inner() = default;

SharedArena::SharedArena(const ArenaLimits& limits) : inner_(std::make_shared<Inner>(limits)) {}

ContainerIdx SharedArena::register_container(const ContainerID& id) {
  return inner_->containers.write()->register_container(id);
}

std::expected<ContainerIdx, ArenaLimit> SharedArena::try_register_container(const ContainerID& id) {
  return inner_->containers.write()->try_register_container(id);
}

std::optional<ContainerIdx> SharedArena::id_to_idx(const ContainerID& id) const {
  return inner_->containers.read()->id_to_idx(id);
}

std::optional<ContainerID> SharedArena::get_container_id(ContainerIdx idx) const {
  const auto table = inner_->containers.read();
  const ContainerID* id = table->get_container_id(idx);
  if (!id) {
    return std::nullopt;
  }
  // Copies the id while the read guard is held, because the pointer leads into a table that may
  // change once the guard is gone.
  return *id;
}

// Looks for a known link under the read lock, asks the resolver with no lock held, then records
// the answer under the write lock. An empty optional for a plain root means it has no parent;
// ParentUnknown means that no resolver is set, that it had no answer, or that the parent could not
// be registered.
std::expected<std::optional<ContainerIdx>, ParentUnknown> SharedArena::try_get_parent(
    ContainerIdx idx) const {
  std::optional<ContainerID> id;
  std::shared_ptr<const ParentResolver> resolver;
  {
    const auto table = inner_->containers.read();
    table->check_slot(idx, "get_parent");
    const ContainerID& stored = table->container_ids_[idx.slot()];
    if (ArenaContainers::is_plain_root(stored)) {
      return std::optional<ContainerIdx>();
    }
    if (const auto link = table->parents_.find(idx.slot()); link != table->parents_.end()) {
      return link->second;
    }
    // The id and the resolver pointer are copied because both are used after the guard is
    // released, when the table may already have changed.
    id = stored;
    resolver = table->parent_resolver_;
  }
  // As this thread holds no guard here, the resolver can call back into the arena without blocking
  // on it.
  const std::optional<ContainerID> parent_id = resolver ? (*resolver)(*id) : std::nullopt;
  if (!parent_id) {
    return std::unexpected(ParentUnknown{});
  }
  const auto table = inner_->containers.write();
  const auto parent = table->try_register_container(*parent_id);
  if (!parent) {
    return std::unexpected(ParentUnknown{});
  }
  // A rollback meanwhile may have taken the child away.
  if (idx.slot() < table->size()) {
    table->set_parent(idx, *parent);
  }
  return std::optional<ContainerIdx>(*parent);
}

std::optional<ContainerIdx> SharedArena::get_parent(ContainerIdx idx) const {
  auto parent = try_get_parent(idx);
  if (!parent) {
    base::panic("InternalError: Parent is not registered");
  }
  return *parent;
}

std::optional<std::uint16_t> SharedArena::get_depth(ContainerIdx idx) const {
  // The guard sits in an optional so that the callback can drop and retake it in the middle of
  // `depth_with`. `containers` refers to the table inside `inner_`, so it stays bound across the
  // gap, but the table's content may differ afterwards.
  std::optional<sync::WriteGuard<ArenaContainers>> table(inner_->containers.write());
  ArenaContainers& containers = **table;
  return containers.depth_with(idx, [&](const ContainerID& id) -> std::optional<ContainerID> {
    // This copy keeps the function alive if set_parent_resolver swaps it while the call runs.
    const std::shared_ptr<const ParentResolver> resolver = containers.parent_resolver_;
    if (!resolver) {
      return std::nullopt;
    }
    table.reset();
    std::optional<ContainerID> parent = (*resolver)(id);
    // The lock must be held again before returning, because `depth_with` goes on working with the
    // table.
    table.emplace(inner_->containers.write());
    return parent;
  });
}

void SharedArena::set_parent_resolver(ParentResolver resolver) {
  std::shared_ptr<const ParentResolver> next;
  // An empty function is kept as a null pointer, which is what try_get_parent and get_depth test
  // for; wrapped, it would pass that test and be called.
  if (resolver) {
    next = std::make_shared<const ParentResolver>(std::move(resolver));
  }
  // The previous resolver is released after the lock.
  std::shared_ptr<const ParentResolver> previous;
  {
    const auto table = inner_->containers.write();
    previous = std::exchange(table->parent_resolver_, std::move(next));
  }
}

std::expected<OffsetRange, ArenaLimit> SharedArena::try_alloc_values(
    std::span<const DorvValue> values) {
  const auto arena = inner_->values.lock();
  // A range never starts at the limit: that start marks a placeholder run.
  const std::size_t held = arena->size();
  // Testing `held` first keeps the subtraction from wrapping below zero. With a limit of 10 and 8
  // held, two values get the range 8..10 and three are refused; at 10 held even an empty span is
  // refused.
  if (held >= inner_->limits.values || values.size() > inner_->limits.values - held) {
    return std::unexpected(ArenaLimit::values);
  }
  arena->insert(arena->end(), values.begin(), values.end());
  return OffsetRange{static_cast<std::uint32_t>(held), static_cast<std::uint32_t>(arena->size())};
}

OffsetRange SharedArena::alloc_values(std::span<const DorvValue> values) {
  auto range = try_alloc_values(values);
  if (!range) {
    base::panic("the document's value arena cannot take " + std::to_string(values.size()) +
                " more values: it holds at most " + std::to_string(inner_->limits.values));
  }
  return *range;
}

// Hands out copies, so the result does not depend on the lock or on a later rollback. The range is
// half-open: 2..5 gives three values.
std::vector<DorvValue> SharedArena::get_values(OffsetRange range) const {
  const auto arena = inner_->values.lock();
  if (range.start > range.end || range.end > arena->size()) {
    base::panic("values " + std::to_string(range.start) + ".." + std::to_string(range.end) +
                " of a value arena that holds " + std::to_string(arena->size()));
  }
  return {arena->begin() + range.start, arena->begin() + range.end};
}

std::expected<AllocatedStr, ArenaLimit> SharedArena::try_alloc_str_with_slice(
    std::string_view text) {
  const auto arena = inner_->strings->lock();
  const std::uint32_t start = arena->byte_total();
  if (text.size() > inner_->limits.text_bytes - start) {
    return std::unexpected(ArenaLimit::text_bytes);
  }
  // Both starts are read before the append moves the totals, so the slice and the range cover just
  // the new text. With 5 scalars stored, a text of 3 yields the range 5..8.
  const std::uint32_t unicode_start = arena->unicode_total();
  arena->alloc(text);
  return AllocatedStr{arena->buffer().slice(start, arena->buffer().size()),
                      OffsetRange{unicode_start, arena->unicode_total()}};
}

AllocatedStr SharedArena::alloc_str_with_slice(std::string_view text) {
  auto stored = try_alloc_str_with_slice(text);
  if (!stored) {
    base::panic("the document's string arena cannot take " + std::to_string(text.size()) +
                " more bytes: it holds at most " + std::to_string(inner_->limits.text_bytes));
  }
  return std::move(*stored);
}

bytes::BytesSlice SharedArena::slice_by_unicode(OffsetRange range) const {
  const auto arena = inner_->strings->lock();
  // Without text there is no index and unicode_to_byte would stop the program, so an empty arena
  // answers with an empty slice whatever the range.
  if (arena->byte_total() == 0) {
    return arena->buffer().slice(0, 0);
  }
  if (range.start > range.end) {
    base::panic("assertion failed: start <= end");
  }
  if (range.end > arena->unicode_total()) {
    base::panic("assertion failed: end <= max_len");
  }
  return arena->buffer().slice(arena->unicode_to_byte(range.start),
                               arena->unicode_to_byte(range.end));
}

// Only text and values count here; registered containers do not make the answer false.
bool SharedArena::can_import_snapshot() const {
  if (inner_->strings->lock()->byte_total() != 0) {
    return false;
  }
  return inner_->values.lock()->empty();
}

// The counts are read under separate locks, so they describe one state only if nothing is added
// between the steps.
ArenaCheckpoint SharedArena::checkpoint_for_rollback() const {
  ArenaCheckpoint checkpoint;
  {
    const auto table = inner_->containers.read();
    checkpoint.containers = table->size();
    checkpoint.root_containers = table->root_containers().size();
    checkpoint.plain_roots = table->plain_roots().size();
  }
  checkpoint.values = inner_->values.lock()->size();
  checkpoint.strings = inner_->strings->lock()->checkpoint();
  return checkpoint;
}

void SharedArena::rollback(const ArenaCheckpoint& checkpoint) {
  inner_->containers.write()->rollback(checkpoint);
  {
    const auto arena = inner_->values.lock();
    if (checkpoint.values < arena->size()) {
      arena->erase(arena->begin() + static_cast<std::ptrdiff_t>(checkpoint.values), arena->end());
    }
  }
  inner_->strings->lock()->rollback(checkpoint.strings);
}

}  // namespace dorv::internal
