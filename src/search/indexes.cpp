// The managed search state: the index folder and the open connections.
#include "tarnwick/search/indexes.h"

#include "detail/index.h"
#include "detail/operations.h"

namespace tarnwick::search {
namespace {

constexpr std::uint64_t default_limit = 100;

}  // namespace

SearchIndexes::SearchIndexes(std::filesystem::path dir) : dir_(std::move(dir)) {}

// Defaulted here, where detail/index.h is included, because the header only declares `Index` and
// destroying the map's unique_ptrs needs the complete type.
SearchIndexes::~SearchIndexes() = default;

std::expected<std::shared_ptr<SearchIndexes>, std::string> SearchIndexes::create(
    const std::filesystem::path& cache_dir) {
  std::filesystem::path dir = cache_dir / "search";
  std::error_code error;
  // A folder that already exists is no error, so this succeeds on every later start too.
  std::filesystem::create_directories(dir, error);
  if (error) {
    return std::unexpected("The search index folder " + dir.string() +
                           " cannot be created: " + SearchError::from(error).detail());
  }
  return std::make_shared<SearchIndexes>(std::move(dir));
}

// Returns before the emplace when opening fails, so the next use of the vault tries again.
std::expected<Index*, SearchError> SearchIndexes::connection(std::string_view vault) {
  if (auto found = connections_.find(vault); found != connections_.end())
    return found->second.get();
  auto opened = search::open(dir_, vault);
  if (!opened)
    return std::unexpected(std::move(opened.error()));
  // Taken before the unique_ptr is moved into the map; the move leaves the `Index` where it is on
  // the heap, so the pointer stays good.
  Index* index = opened->get();
  connections_.emplace(std::string(vault), std::move(*opened));
  return index;
}

std::expected<void, SearchError> SearchIndexes::upsert(std::string_view vault,
                                                       const SearchDocument& document) {
  // The operation runs with the non-recursive mutex held, so it must not call back into `with` or
  // the methods built on it.
  return with(vault, [&](Index& index) { return detail::upsert_document(index, document); });
}

std::expected<void, SearchError> SearchIndexes::remove(std::string_view vault,
                                                       std::string_view id) {
  return with(vault, [&](Index& index) { return detail::remove_document(index, id); });
}

std::expected<void, SearchError> SearchIndexes::rebuild(
    std::string_view vault, const std::vector<SearchDocument>& documents) {
  return with(vault, [&](Index& index) { return detail::rebuild_index(index, documents); });
}

std::expected<std::vector<SearchHit>, SearchError> SearchIndexes::query(
    std::string_view vault, const ParsedQuery& query, std::optional<std::uint64_t> limit) {
  // There is no upper bound here: 0 becomes 1, but 5000 reaches `run_query` as 5000.
  const std::uint64_t effective = !limit ? default_limit : (*limit == 0 ? 1 : *limit);
  return with(vault, [&](Index& index) { return detail::run_query(index, query, effective); });
}

}  // namespace tarnwick::search
