// The store's bookkeeping records: the vault state, pending changes and
// prepared mutations.
#include <algorithm>

#include "detail/files.h"
#include "detail/layout.h"

namespace tarnwick::sync::state_store {
namespace {

// Keeps a vault's state text, its pending changes and its prepared mutations, each as a file of
// its own. Every operation first has the layout turn the ids into a path and returns its error
// untouched if an id is refused; only then does it call a file operation. Pending and prepared
// records share the same helpers and differ only in these folder names, which are part of the
// layout on disk: changing one would hide the records already saved.
constexpr std::string_view kPending = "pending";
constexpr std::string_view kPrepared = "prepared";

// Saving under an id that already has a record replaces that record. The parent folders need no
// preparation, since the atomic write creates them.
std::expected<void, SyncStateError> save_item(const SyncStateRoot& root, std::string_view vault_id,
                                              std::string_view kind, std::string_view item_id,
                                              std::string_view text) {
  auto file = layout::item_file(root, vault_id, kind, item_id);
  if (!file)
    return std::unexpected(std::move(file.error()));
  return write_atomically(*file, text);
}

// Only the record's file goes; the kind's folder stays even when this was its last entry.
std::expected<void, SyncStateError> remove_item(const SyncStateRoot& root,
                                                std::string_view vault_id, std::string_view kind,
                                                std::string_view item_id) {
  auto file = layout::item_file(root, vault_id, kind, item_id);
  if (!file)
    return std::unexpected(std::move(file.error()));
  return remove_file(*file);
}

// The texts of the folder's ".json" files in the byte order of their names;
// what cannot be read as text is left out.
std::expected<std::vector<std::string>, SyncStateError> read_all_json(
    const std::filesystem::path& folder) {
  auto names = list_names(folder);
  if (!names)
    return std::unexpected(std::move(names.error()));
  // The comparison is exact and case-sensitive: "a.json" stays, while "a.JSON" and the temporary
  // "a.tmp" are dropped. ".json" is dropped as well, because split_name gives it no extension.
  std::erase_if(*names,
                [](const std::string& name) { return split_name(name).extension != "json"; });
  // A directory listing comes in no defined order, so sorting makes the result repeatable. The
  // order is by bytes, not by number: "a10.json" comes before "a2.json".
  std::sort(names->begin(), names->end());
  std::vector<std::string> texts;
  for (const auto& name : *names) {
    auto text = read_text(folder / name);
    // Two cases are passed over here: a read that failed, and a file that was gone by the time it
    // was read. An empty file is neither, and adds an empty text. One unreadable record therefore
    // doesn't hide the others.
    if (text && *text)
      texts.push_back(std::move(**text));
  }
  return texts;
}

}  // namespace

std::expected<std::optional<std::string>, SyncStateError> sync_state_load(
    const std::string& vault_id, const SyncStateRoot& root) {
  auto vault = layout::vault_folder(root, vault_id);
  if (!vault)
    return std::unexpected(std::move(vault.error()));
  // The caller can tell a vault without a saved state (nullopt) from one whose saved state is an
  // empty text.
  return read_text(*vault / "state.json");
}

std::expected<void, SyncStateError> sync_state_save(const std::string& vault_id,
                                                    const std::string& state,
                                                    const SyncStateRoot& root) {
  auto vault = layout::vault_folder(root, vault_id);
  if (!vault)
    return std::unexpected(std::move(vault.error()));
  // For a new vault this write also creates the vault's folder.
  return write_atomically(*vault / "state.json", state);
}

std::expected<void, SyncStateError> sync_state_forget(const std::string& vault_id,
                                                      const SyncStateRoot& root) {
  auto vault = layout::vault_folder(root, vault_id);
  if (!vault)
    return std::unexpected(std::move(vault.error()));
  // The state, pending, prepared and snapshot files all lie below this folder, so one removal
  // covers them. A later save for the same vault starts the folder afresh.
  return remove_folder(*vault);
}

std::expected<std::vector<std::string>, SyncStateError> sync_pending_list(
    const std::string& vault_id, const SyncStateRoot& root) {
  auto vault = layout::vault_folder(root, vault_id);
  if (!vault)
    return std::unexpected(std::move(vault.error()));
  // A vault with no pending folder yet gives an empty list, not an error.
  return read_all_json(*vault / kPending);
}

std::expected<void, SyncStateError> sync_pending_save(const std::string& vault_id,
                                                      const std::string& document_id,
                                                      const std::string& change,
                                                      const SyncStateRoot& root) {
  // The document id is the file name, so a document has at most one pending change and a newer one
  // takes its place. Ids are lower-cased, so "Doc" and "doc" mean the same record.
  return save_item(root, vault_id, kPending, document_id, change);
}

std::expected<void, SyncStateError> sync_pending_remove(const std::string& vault_id,
                                                        const std::string& document_id,
                                                        const SyncStateRoot& root) {
  return remove_item(root, vault_id, kPending, document_id);
}

std::expected<std::optional<std::string>, SyncStateError> sync_prepared_load(
    const std::string& vault_id, const std::string& mutation_id, const SyncStateRoot& root) {
  auto file = layout::item_file(root, vault_id, kPrepared, mutation_id);
  if (!file)
    return std::unexpected(std::move(file.error()));
  // nullopt means that no mutation is stored under this id; bad ids have already been answered
  // with an error above.
  return read_text(*file);
}

std::expected<void, SyncStateError> sync_prepared_save(const std::string& vault_id,
                                                       const std::string& mutation_id,
                                                       const std::string& prepared,
                                                       const SyncStateRoot& root) {
  return save_item(root, vault_id, kPrepared, mutation_id, prepared);
}

std::expected<void, SyncStateError> sync_prepared_remove(const std::string& vault_id,
                                                         const std::string& mutation_id,
                                                         const SyncStateRoot& root) {
  return remove_item(root, vault_id, kPrepared, mutation_id);
}

}  // namespace tarnwick::sync::state_store
