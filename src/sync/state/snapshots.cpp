// Snapshots of a document, one file per recording time in milliseconds.
#include <algorithm>
#include <charconv>
#include <limits>

#include "detail/files.h"
#include "detail/layout.h"

namespace tarnwick::sync::state_store {
namespace {

// Stores each snapshot under its recording time, so the file name is the only record of when it
// was taken and listing never opens a file. Saving reads the clock, moves forward to a free
// millisecond and returns the number used; listing parses the names back into numbers, and reading
// takes such a number to rebuild the name.
std::string snapshot_name(std::uint64_t recorded_at) {
  return std::to_string(recorded_at) + ".md";
}

// A decimal u64 with an optional leading "+", nothing else (from_chars takes
// neither a sign nor white space, and refuses an overflow).
std::optional<std::uint64_t> parse_recorded_at(std::string_view text) {
  // Only one plus is dropped: "+5" gives 5, while "++5" is refused by from_chars.
  if (text.starts_with('+'))
    text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit and still reports success, so the
  // end must be checked too: "12a" would otherwise pass as 12. An empty text fails with an error
  // code.
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace

json::Json SnapshotRef::to_json() const {
  json::Json object = json::Json::object();
  object["documentId"] = document_id;
  object["recordedAt"] = recorded_at;
  return object;
}

std::uint64_t milliseconds_since_epoch(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  // This must come before the cast, which would turn a negative count into a huge unsigned number.
  if (since.count() < 0)
    return 0;
  // The cast drops the fraction: 1999.9 milliseconds become 1999.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::expected<std::vector<SnapshotRef>, SyncStateError> sync_snapshot_list(
    const std::string& vault_id, const std::string& document_id, const SyncStateRoot& root) {
  // This list alone checks the document id before the vault id.
  if (auto document = safe_id(document_id); !document)
    return std::unexpected(std::move(document.error()));
  auto snapshots = layout::snapshot_folder(root, vault_id, document_id);
  if (!snapshots)
    return std::unexpected(std::move(snapshots.error()));
  auto names = list_names(snapshots->folder);
  if (!names)
    return std::unexpected(std::move(names.error()));
  std::vector<SnapshotRef> refs;
  for (const auto& name : *names) {
    const auto [stem, extension] = split_name(name);
    // Without this test "1700.tmp" would be listed as a snapshot taken at 1700, since its stem is
    // a number.
    if (extension == "tmp")
      continue;  // a write in progress, or one a crash interrupted
    if (const auto recorded_at = parse_recorded_at(stem))
      refs.push_back({snapshots->document_id, *recorded_at});
  }
  // Two names can give the same time, such as "1700" and "1700.md", and a stable sort keeps those
  // in listing order. The comparison must stay strict, as the sort requires.
  std::stable_sort(refs.begin(), refs.end(), [](const SnapshotRef& a, const SnapshotRef& b) {
    return a.recorded_at > b.recorded_at;
  });
  return refs;
}

std::expected<std::optional<std::string>, SyncStateError> sync_snapshot_read(
    const std::string& vault_id, const std::string& document_id, std::uint64_t recorded_at,
    const SyncStateRoot& root) {
  auto snapshots = layout::snapshot_folder(root, vault_id, document_id);
  if (!snapshots)
    return std::unexpected(std::move(snapshots.error()));
  return read_text(snapshots->folder / snapshot_name(recorded_at));
}

std::expected<std::uint64_t, SyncStateError> sync_snapshot_save(const std::string& vault_id,
                                                                const std::string& document_id,
                                                                const std::string& body,
                                                                const SyncStateRoot& root,
                                                                const Clock& clock) {
  std::uint64_t recorded_at = milliseconds_since_epoch(clock());
  auto snapshots = layout::snapshot_folder(root, vault_id, document_id);
  if (!snapshots)
    return std::unexpected(std::move(snapshots.error()));
  // A snapshot already saved in this millisecond stays; this one takes the
  // next free millisecond.
  while (entry_exists(snapshots->folder / snapshot_name(recorded_at))) {
    // Adding one to the largest value would wrap to 0 and file the snapshot under the oldest
    // possible time.
    if (recorded_at == std::numeric_limits<std::uint64_t>::max())
      return std::unexpected(SyncStateError::io("no free recording time is left"));
    ++recorded_at;
  }
  // The atomic write replaces whatever holds the name, so the search above is what protects
  // earlier snapshots. It relies on nothing else creating the file in between.
  if (auto written = write_atomically(snapshots->folder / snapshot_name(recorded_at), body);
      !written)
    return std::unexpected(std::move(written.error()));
  // This can be later than the clock's time, so callers need this value to read the snapshot back.
  return recorded_at;
}

}  // namespace tarnwick::sync::state_store
