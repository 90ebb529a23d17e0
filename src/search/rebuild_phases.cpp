// The phases of a rebuild's writes; see detail/rebuild_phases.h.
#include "detail/rebuild_phases.h"

#include <array>
#include <cstdint>

namespace tarnwick::search::detail {
namespace {

// Where each phase ends, as a share of the notes' text, and whether a merge
// of all written so far ends it (the first part ends in two segments).
struct Cut {
  double share;
  bool merge;
};
constexpr std::array<Cut, 4> cuts = {{{0.075, false}, {0.15, true}, {0.28, true}, {0.52, true}}};

// The words FTS5 holds in memory are written out as a segment when a
// savepoint begins.
constexpr const char* flush_sql = "SAVEPOINT rebuild_phase; RELEASE rebuild_phase";
constexpr const char* merge_sql = "INSERT INTO documents(documents) VALUES('optimize')";

std::uint64_t text_size(const SearchDocument& document) {
  std::uint64_t size = document.path.size() + document.title.size() + document.body.size();
  for (const auto& tag : document.tags)
    size += tag.size() + 1;
  for (const auto& link : document.wiki_links)
    size += link.size() + 1;
  return size;
}

}  // namespace

RebuildPhases::RebuildPhases(const std::vector<const SearchDocument*>& documents) {
  std::uint64_t total = 0;
  for (const SearchDocument* document : documents)
    total += text_size(*document);
  std::uint64_t written = 0;
  std::size_t cut = 0;
  for (std::size_t i = 0; i < documents.size() && cut < cuts.size(); ++i) {
    written += text_size(*documents[i]);
    for (; cut < cuts.size() && static_cast<double>(written) >= cuts[cut].share * total; ++cut)
      steps_.push_back({i, cuts[cut].merge});
  }
}

std::expected<void, SearchError> RebuildPhases::after(Database& database, std::size_t index) {
  for (; next_ < steps_.size() && steps_[next_].last_note == index; ++next_) {
    TARNWICK_TRY(database.execute(flush_sql));
    if (steps_[next_].merge)
      TARNWICK_TRY(database.execute(merge_sql));
  }
  return {};
}

}  // namespace tarnwick::search::detail
