// The store's folder layout.
#include "detail/layout.h"

namespace tarnwick::sync::state_store::layout {

// Turns ids from callers into paths, passing each one through safe_id first. The vault folder is
// the base on which the other two functions build, which is why a bad vault id is reported before
// a bad item or document id. Nothing here touches the disk.
std::expected<std::filesystem::path, SyncStateError> vault_folder(const SyncStateRoot& root,
                                                                  std::string_view vault_id) {
  auto vault = safe_id(vault_id);
  if (!vault)
    return std::unexpected(std::move(vault.error()));
  return root.folder() / *vault;
}

std::expected<std::filesystem::path, SyncStateError> item_file(const SyncStateRoot& root,
                                                               std::string_view vault_id,
                                                               std::string_view kind,
                                                               std::string_view item_id) {
  auto vault = vault_folder(root, vault_id);
  if (!vault)
    return vault;
  auto item = safe_id(item_id);
  if (!item)
    return std::unexpected(std::move(item.error()));
  // Vault "V1", kind "pending" and item "Doc-2" give v1/pending/doc-2.json under the root. The
  // kind is not checked, so it must be a fixed name.
  return *vault / kind / (*item + ".json");
}

std::expected<SnapshotFolder, SyncStateError> snapshot_folder(const SyncStateRoot& root,
                                                              std::string_view vault_id,
                                                              std::string_view document_id) {
  auto vault = vault_folder(root, vault_id);
  if (!vault)
    return std::unexpected(std::move(vault.error()));
  auto document = safe_id(document_id);
  if (!document)
    return std::unexpected(std::move(document.error()));
  // Braced initialisers are evaluated left to right, so the path is built before the id is moved
  // from.
  return SnapshotFolder{*vault / "snapshots" / *document, std::move(*document)};
}

}  // namespace tarnwick::sync::state_store::layout
