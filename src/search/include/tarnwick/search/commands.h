// The four search commands: "search_upsert", "search_remove",
// "search_rebuild" and "search_query". Each first checks that the vault is
// registered and its folder still exists, then works on the vault's index.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/search/indexes.h"
#include "tarnwick/search/records.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::command {
class CommandTable;
}  // namespace tarnwick::command

namespace tarnwick::search::commands {

std::expected<void, SearchError> search_upsert(const std::string& vault,
                                               const SearchDocument& document,
                                               SearchIndexes& indexes,
                                               const vault::VaultRegistry& registry);
std::expected<void, SearchError> search_remove(const std::string& vault, const std::string& id,
                                               SearchIndexes& indexes,
                                               const vault::VaultRegistry& registry);
std::expected<void, SearchError> search_rebuild(const std::string& vault,
                                                const std::vector<SearchDocument>& documents,
                                                SearchIndexes& indexes,
                                                const vault::VaultRegistry& registry);
std::expected<std::vector<SearchHit>, SearchError> search_query(
    const std::string& vault, const ParsedQuery& query, std::optional<std::uint64_t> limit,
    SearchIndexes& indexes, const vault::VaultRegistry& registry);

}  // namespace tarnwick::search::commands

namespace tarnwick::search {

void register_search_commands(command::CommandTable& table);

}  // namespace tarnwick::search
