// The records that cross the command interface for the search index: the
// structured query the front end has already parsed (`ParsedQuery` with its
// `Term` and `Filter` records), a note as it is indexed (`SearchDocument`) and
// one result (`SearchHit`).
//
// Every record reads either as a JSON object (unknown keys ignored, a missing
// required key is "missing field `{}`") or positionally as an array of its
// field values in declaration order; a positional `Filter` starts with its
// kind. Duplicate keys never get this far: the payload parser refuses them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarnwick/json/json.h"

namespace tarnwick::search {

// A note field a term can be limited to. The order is also the order of the
// folded texts the scan keeps for a note.
enum class Field : std::uint8_t { title, path, tags, links, body };
inline constexpr std::size_t field_count = 5;

// How a term joins the terms before it.
enum class Connector : std::uint8_t { and_, or_ };

enum class Flag : std::uint8_t { favorite, pinned, locked };
enum class HasField : std::uint8_t { tags, links };
enum class Comparison : std::uint8_t { before, after };

struct Term {
  std::optional<Field> field;  // none: any field
  std::string text;
  bool phrase = false;
  bool negated = false;
  Connector connector = Connector::and_;

  static std::expected<Term, std::string> from_json(const json::Json& value);
};

struct Filter {
  struct Flag {
    search::Flag flag;
    bool value;
  };
  struct Has {
    HasField field;
    bool present;
  };
  struct Updated {
    Comparison comparison;
    double at;
  };
  std::variant<Flag, Has, Updated> condition;

  static std::expected<Filter, std::string> from_json(const json::Json& value);
};

struct ParsedQuery {
  static constexpr std::string_view json_name = "ParsedQuery";

  std::vector<Term> terms;
  std::vector<Filter> filters;
  std::optional<std::string> literal;

  static std::expected<ParsedQuery, std::string> from_json(const json::Json& value);
};

struct SearchDocument {
  static constexpr std::string_view json_name = "SearchDocument";

  std::string id;
  std::string path;
  std::string title;
  std::vector<std::string> tags;
  std::vector<std::string> wiki_links;
  std::string body;
  double updated_at = 0;
  bool is_favorite = false;
  bool is_pinned = false;
  bool is_locked = false;

  static std::expected<SearchDocument, std::string> from_json(const json::Json& value);
};

struct SearchHit {
  static constexpr std::string_view json_name = "SearchHit";

  std::string id;
  std::string path;
  std::string title;
  std::string snippet;  // body text with the match inside <mark>…</mark>, not escaped
  double score = 0;     // full-text rank, lower is better; 0 when not ranked
  double updated_at = 0;
  bool is_favorite = false;
  bool is_pinned = false;
  bool is_locked = false;

  // Keys in the order "id", "path", "title", "snippet", "score", "updatedAt",
  // "isFavorite", "isPinned", "isLocked"; a non-finite number becomes null.
  json::Json to_json() const;

  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// Column names of the index table that the compiled query text uses.
std::string_view column_of(Field field);
std::string_view column_of(Flag flag);
std::string_view column_of(HasField field);

}  // namespace tarnwick::search
