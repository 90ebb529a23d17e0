// Where each record lives under the store's root. Every function checks its
// ids, in the order of its parameters, before it names a path.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "tarnwick/sync/state/state_store.h"

namespace tarnwick::sync::state_store::layout {

// {root}/{vault}
std::expected<std::filesystem::path, SyncStateError> vault_folder(const SyncStateRoot& root,
                                                                  std::string_view vault_id);

// {root}/{vault}/{kind}/{item}.json, for kind "pending" or "prepared".
std::expected<std::filesystem::path, SyncStateError> item_file(const SyncStateRoot& root,
                                                               std::string_view vault_id,
                                                               std::string_view kind,
                                                               std::string_view item_id);

// {root}/{vault}/snapshots/{document}, with the document's safe id.
struct SnapshotFolder {
  std::filesystem::path folder;
  std::string document_id;
};
std::expected<SnapshotFolder, SyncStateError> snapshot_folder(const SyncStateRoot& root,
                                                              std::string_view vault_id,
                                                              std::string_view document_id);

}  // namespace tarnwick::sync::state_store::layout
