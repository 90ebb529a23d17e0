// The search commands and their binding into the command table.
#include "tarnwick/search/commands.h"
#include "tarnwick/command/table.h"

namespace tarnwick::search::commands {
namespace {

// The vault must be registered and its folder still there; the index itself
// is keyed by the vault id alone. The registry's lock is released again
// before the search lock is taken.
std::expected<void, SearchError> check_vault(const vault::VaultRegistry& registry,
                                             const std::string& vault) {
  // The lookup is made for its error alone, which is turned into a SearchError; the root that it
  // finds is dropped.
  auto root = registry.root(vault);
  if (!root)
    return std::unexpected(SearchError::from(root.error()));
  return {};
}

}  // namespace

// Hands one document to the vault's index. The vault is checked first, so for one that the
// registry refuses the caller gets the registry's error and the index is not touched. The other
// three commands keep the same order.
std::expected<void, SearchError> search_upsert(const std::string& vault,
                                               const SearchDocument& document,
                                               SearchIndexes& indexes,
                                               const vault::VaultRegistry& registry) {
  if (auto checked = check_vault(registry, vault); !checked)
    return checked;
  return indexes.upsert(vault, document);
}

// Nothing here looks whether the id is known; that answer is left to SearchIndexes::remove.
std::expected<void, SearchError> search_remove(const std::string& vault, const std::string& id,
                                               SearchIndexes& indexes,
                                               const vault::VaultRegistry& registry) {
  if (auto checked = check_vault(registry, vault); !checked)
    return checked;
  return indexes.remove(vault, id);
}

// The documents go on as one list in a single call, and an empty list is passed on like any other.
std::expected<void, SearchError> search_rebuild(const std::string& vault,
                                                const std::vector<SearchDocument>& documents,
                                                SearchIndexes& indexes,
                                                const vault::VaultRegistry& registry) {
  if (auto checked = check_vault(registry, vault); !checked)
    return checked;
  return indexes.rebuild(vault, documents);
}

std::expected<std::vector<SearchHit>, SearchError> search_query(
    const std::string& vault, const ParsedQuery& query, std::optional<std::uint64_t> limit,
    SearchIndexes& indexes, const vault::VaultRegistry& registry) {
  // check_vault returns an expected of void and this command an expected of hits, so the error is
  // moved into a new unexpected. The other commands can return `checked` as it is.
  if (auto checked = check_vault(registry, vault); !checked)
    return std::unexpected(std::move(checked.error()));
  // A missing limit goes on as nullopt; no default is put in its place here.
  return indexes.query(vault, query, limit);
}

}  // namespace tarnwick::search::commands

namespace tarnwick::search {

// Ties the command names to their functions. The descriptors after each function stand in the
// order of its parameters and carry the same types, so a parameter added, moved or retyped above
// needs the same change here.
void register_search_commands(command::CommandTable& table) {
  using command::Arg;
  using command::OptionalArg;
  using command::State;
  using vault::VaultRegistry;

  // The limit is the one optional argument among the four commands, matching the std::optional
  // parameter of search_query.
  table.add_sync("search_query", &commands::search_query, Arg<std::string>{"vault"},
                 Arg<ParsedQuery>{"query"}, OptionalArg<std::uint64_t>{"limit"},
                 State<SearchIndexes>{"indexes"}, State<VaultRegistry>{"registry"});
  table.add_sync("search_remove", &commands::search_remove, Arg<std::string>{"vault"},
                 Arg<std::string>{"id"}, State<SearchIndexes>{"indexes"},
                 State<VaultRegistry>{"registry"});
  table.add_sync("search_upsert", &commands::search_upsert, Arg<std::string>{"vault"},
                 Arg<SearchDocument>{"document"}, State<SearchIndexes>{"indexes"},
                 State<VaultRegistry>{"registry"});
  table.add_sync("search_rebuild", &commands::search_rebuild, Arg<std::string>{"vault"},
                 Arg<std::vector<SearchDocument>>{"documents"}, State<SearchIndexes>{"indexes"},
                 State<VaultRegistry>{"registry"});
}

}  // namespace tarnwick::search
