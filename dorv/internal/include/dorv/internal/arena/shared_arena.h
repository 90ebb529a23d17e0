// `SharedArena`: the container table, the value arena and the string arena of
// one document, shared by its history, state, diff calculator and observer.
// Copies of the handle share one arena, which lives as long as its last copy.
//
// The three parts are locked independently, each for one short step and
// released before the next arena lock is taken: the container table behind a
// reader-writer lock, the value arena and the string arena behind a mutex each.
// These are leaf locks: callers may hold the document's named mutexes around
// arena calls, never the other way round, and no arena lock is held while the
// parent resolver or a caller's callback runs, except the table callbacks of
// with_containers and with_containers_mut, which must not call into the arena.
//
// Text and values are stored once, appended and never changed; ops keep byte
// slices and index ranges into them. An import takes a checkpoint first and
// rolls back to it when it fails, so a failed import leaves no trace.
//
// Limits (arena_limits.h): the try_ forms refuse a request that would go past
// one, for decoders of outside data; the plain forms serve local edits and
// stop the program there with a message that names the limit.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/container_id.h"
#include "dorv/common/ids.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/arena_checkpoint.h"
#include "dorv/internal/arena/arena_containers.h"
#include "dorv/internal/arena/arena_limits.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/sync/lock.h"

namespace dorv::internal {

class StrArena;

// A stored text: its bytes in the string arena and its Unicode range there.
struct AllocatedStr {
  bytes::BytesSlice bytes;
  common::OffsetRange unicode;
};

// No link recorded and none the parent resolver knows.
struct ParentUnknown {
  friend bool operator==(ParentUnknown, ParentUnknown) = default;
};

class SharedArena {
 public:
  explicit SharedArena(const ArenaLimits& limits = {});

  // Container table. Registering an id twice answers the first handle.
  ContainerIdx register_container(const common::ContainerID& id);
  std::expected<ContainerIdx, ArenaLimit> try_register_container(const common::ContainerID& id);
  std::optional<ContainerIdx> id_to_idx(const common::ContainerID& id) const;
  // A copy of the id in the handle's slot; none beyond the table.
  std::optional<common::ContainerID> get_container_id(ContainerIdx idx) const;
  // The parent of a container, none for a root. Without a recorded link the
  // parent resolver is asked, with no arena lock held, and its answer is
  // registered and recorded. A slot beyond the table stops the program.
  std::expected<std::optional<ContainerIdx>, ParentUnknown> try_get_parent(ContainerIdx idx) const;
  // As try_get_parent; an unknown parent stops the program with "InternalError:
  // Parent is not registered" (every container an op creates is linked when its
  // change enters the history).
  std::optional<ContainerIdx> get_parent(ContainerIdx idx) const;
  // As ArenaContainers::get_depth, with the resolver run unlocked.
  std::optional<std::uint16_t> get_depth(ContainerIdx idx) const;
  // Replaces the parent resolver; an empty function removes it.
  void set_parent_resolver(ParentResolver resolver);

  // Calls f with idx, then with each ancestor, ending with the root. A chain
  // of parents that runs in a circle ends after as many calls as the table
  // has containers.
  template <class F>
  void with_ancestors(ContainerIdx idx, F&& f) const;

  // The container table under its read or write lock, for work of several
  // steps (the document state registers, links and reads depths this way).
  // f's answer is returned by value and must not refer into the table.
  template <class F>
  auto with_containers(F&& f) const {
    const auto table = inner_->containers.read();
    return f(*table);
  }
  template <class F>
  auto with_containers_mut(F&& f) {
    const auto table = inner_->containers.write();
    return f(*table);
  }

  // Value arena: copies of the values, appended in order; the range they
  // occupy.
  common::OffsetRange alloc_values(std::span<const common::DorvValue> values);
  std::expected<common::OffsetRange, ArenaLimit> try_alloc_values(
      std::span<const common::DorvValue> values);
  // Copies of stored values; a range beyond the arena stops the program.
  std::vector<common::DorvValue> get_values(common::OffsetRange range) const;

  // String arena: appends UTF-8 text and answers its slice and Unicode range.
  AllocatedStr alloc_str_with_slice(std::string_view text);
  std::expected<AllocatedStr, ArenaLimit> try_alloc_str_with_slice(std::string_view text);
  // The bytes of a Unicode range of the stored text; an empty arena answers
  // the empty slice for any range. A reversed range stops the program with
  // "assertion failed: start <= end", one that ends beyond the text with
  // "assertion failed: end <= max_len".
  bytes::BytesSlice slice_by_unicode(common::OffsetRange range) const;

  // Nothing stored yet: no text and no values (registrations do not count).
  bool can_import_snapshot() const;
  ArenaCheckpoint checkpoint_for_rollback() const;
  // Drops every container, parent link, value and text added after the
  // checkpoint. Slices cut before keep reading their bytes.
  void rollback(const ArenaCheckpoint& checkpoint);

 private:
  struct Inner {
    explicit Inner(const ArenaLimits& limits);
    ~Inner();

    ArenaLimits limits;
    std::shared_ptr<sync::Mutex<StrArena>> strings;
    sync::RwLock<ArenaContainers> containers;
    sync::Mutex<std::vector<common::DorvValue>> values;
  };

  std::shared_ptr<Inner> inner_;
};

template <class F>
void SharedArena::with_ancestors(ContainerIdx idx, F&& f) const {
  std::optional<ContainerIdx> current = idx;
  for (std::size_t visited = 0; current; ++visited) {
    if (visited >= with_containers([](const ArenaContainers& table) { return table.size(); })) {
      return;
    }
    f(*current);
    current = get_parent(*current);
  }
}

}  // namespace dorv::internal
