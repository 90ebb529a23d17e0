// The sync state store: each vault's sync bookkeeping as plain files under the
// folder "sync" of the application's data folder. The store never looks into
// the texts it keeps; it places them under safe names, writes them atomically
// and durably, and reads them back byte for byte.
//
//   sync/{vault}/state.json                      the vault's sync state
//   sync/{vault}/pending/{document}.json         one pending change per document
//   sync/{vault}/prepared/{mutation}.json        one prepared mutation each
//   sync/{vault}/snapshots/{document}/{ms}.md    snapshots by recording time
//
// Folders appear with the first file written into them; only forgetting a
// vault removes them. Every file is replaced through its sibling named with
// the last extension replaced by "tmp" (state.tmp, {ms}.tmp), which a crash
// may leave behind and the next write of that file removes. The store is used
// from one thread and guards against no other process.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/json/json.h"
#include "tarnwick/platform/app.h"
#include "tarnwick/sync/state/sync_state_error.h"

namespace tarnwick::sync::state_store {

// The managed state: the store's root folder, which never changes.
class SyncStateRoot {
 public:
  static constexpr std::string_view state_name = "SyncStateRoot";

  explicit SyncStateRoot(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // "sync" in the application's data folder, created with its parents. Fails
  // with a text for the user when the data folder cannot be determined or the
  // folder cannot be created.
  static std::expected<std::shared_ptr<SyncStateRoot>, std::string> load(const platform::App& app);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// An id as a file or folder name: Unicode white space trimmed, then only
// ASCII letters, digits, "-" and "_", lower-cased. Fails with invalidId "an id
// is required" or "{id} is not a usable record id" (the id as received).
std::expected<std::string, SyncStateError> safe_id(std::string_view id);

// One saved snapshot: {"documentId", "recordedAt"}.
struct SnapshotRef {
  static constexpr std::string_view json_name = "SnapshotRef";
  std::string document_id;  // the safe form
  std::uint64_t recorded_at = 0;

  json::Json to_json() const;
  friend bool operator==(const SnapshotRef&, const SnapshotRef&) = default;
};

// The wall clock the snapshot saves read; tests pass a fixed one.
using Clock = std::function<std::chrono::system_clock::time_point()>;
// Whole milliseconds since the Unix epoch; 0 for a time before it.
std::uint64_t milliseconds_since_epoch(std::chrono::system_clock::time_point time);

// Every operation checks its ids before it touches a file: the vault id first,
// then the document or mutation id (the snapshot list checks the document id
// first). Loads answer nullopt for a file that does not exist and io for
// bytes that are not UTF-8; removals count a missing file or folder as done.

std::expected<std::optional<std::string>, SyncStateError> sync_state_load(
    const std::string& vault_id, const SyncStateRoot& root);
std::expected<void, SyncStateError> sync_state_save(const std::string& vault_id,
                                                    const std::string& state,
                                                    const SyncStateRoot& root);
// Removes the vault's folder with everything in it.
std::expected<void, SyncStateError> sync_state_forget(const std::string& vault_id,
                                                      const SyncStateRoot& root);

// The texts of the pending files (names ending exactly ".json"), in the byte
// order of their names; a file that cannot be read is left out.
std::expected<std::vector<std::string>, SyncStateError> sync_pending_list(
    const std::string& vault_id, const SyncStateRoot& root);
std::expected<void, SyncStateError> sync_pending_save(const std::string& vault_id,
                                                      const std::string& document_id,
                                                      const std::string& change,
                                                      const SyncStateRoot& root);
std::expected<void, SyncStateError> sync_pending_remove(const std::string& vault_id,
                                                        const std::string& document_id,
                                                        const SyncStateRoot& root);

std::expected<std::optional<std::string>, SyncStateError> sync_prepared_load(
    const std::string& vault_id, const std::string& mutation_id, const SyncStateRoot& root);
std::expected<void, SyncStateError> sync_prepared_save(const std::string& vault_id,
                                                       const std::string& mutation_id,
                                                       const std::string& prepared,
                                                       const SyncStateRoot& root);
std::expected<void, SyncStateError> sync_prepared_remove(const std::string& vault_id,
                                                         const std::string& mutation_id,
                                                         const SyncStateRoot& root);

// The document's snapshots, newest first; entries of equal time keep the
// order of the folder listing. An entry counts when its name without the last
// extension is a decimal u64 (an optional leading "+"); the store's own
// temporary files do not.
std::expected<std::vector<SnapshotRef>, SyncStateError> sync_snapshot_list(
    const std::string& vault_id, const std::string& document_id, const SyncStateRoot& root);
std::expected<std::optional<std::string>, SyncStateError> sync_snapshot_read(
    const std::string& vault_id, const std::string& document_id, std::uint64_t recorded_at,
    const SyncStateRoot& root);
// Saves under the current millisecond, read before the ids are checked, or
// the next one no snapshot of the document holds yet; answers the one used.
std::expected<std::uint64_t, SyncStateError> sync_snapshot_save(const std::string& vault_id,
                                                                const std::string& document_id,
                                                                const std::string& body,
                                                                const SyncStateRoot& root,
                                                                const Clock& clock);

}  // namespace tarnwick::sync::state_store
