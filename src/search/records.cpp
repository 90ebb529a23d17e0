// Reading the query and document records from JSON (object or positional
// form) and writing the hit record.
#include "tarnwick/search/records.h"

#include <array>
#include <cmath>

#include "tarnwick/json/read.h"
#include "tarnwick/json/record.h"

namespace tarnwick::search {
namespace {

using json::Json;

// Words the tail of an unknown-variant message. The two connector names come out joined by "or",
// the three flag names as "one of" and a list with commas; each name stands in backquotes.
template <std::size_t N>
std::string expected_variants(const std::array<std::string_view, N>& names) {
  std::string text;
  if constexpr (N == 2) {
    text = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    text = "one of ";
    for (std::size_t i = 0; i < N; ++i)
      text += (i ? ", `" : "`") + std::string(names[i]) + "`";
  }
  return text;
}

// An enumeration written as one of its exact names.
template <class E, std::size_t N>
std::expected<E, std::string> read_variant(const Json& value,
                                           const std::array<std::string_view, N>& names) {
  // A number, null or other non-string is refused as a wrong type, before any name is compared.
  if (!value.is_string())
    return std::unexpected(json::invalid_type(value, "variant identifier"));
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    // The position in the list becomes the enumerator's value: "OR" stands at 1 in connector_names
    // and gives the Connector of value 1. Each list must therefore follow the order of its
    // enumeration, counted from 0. The comparison is exact, so "or" is an unknown variant.
    if (text == names[i])
      return static_cast<E>(i);
  }
  return std::unexpected("unknown variant `" + text + "`, expected " + expected_variants(names));
}

// The order is that of the enumerators of Field, not of the table's columns, where the path comes
// before the title. The columns in column_of(Field) follow the same order, so a new name needs its
// place in both.
constexpr std::array<std::string_view, 5> field_names = {"title", "path", "tags", "links", "body"};
constexpr std::array<std::string_view, 2> connector_names = {"AND", "OR"};
constexpr std::array<std::string_view, 3> flag_names = {"favorite", "pinned", "locked"};
constexpr std::array<std::string_view, 2> has_field_names = {"tags", "links"};
constexpr std::array<std::string_view, 2> comparison_names = {"before", "after"};
// A name's position here is the kind_index that read_filter_fields switches on, so reordering the
// list means reordering its cases.
constexpr std::array<std::string_view, 3> filter_kinds = {"flag", "has", "updated"};

}  // namespace
}  // namespace tarnwick::search

namespace tarnwick::json {

// These specializations belong to tarnwick::json, and C++ does not let them be written inside
// tarnwick::search, hence the break in that namespace. They must also stand before the first use
// that would instantiate Reader for these types.
template <>
struct Reader<search::Field> {
  static std::expected<search::Field, std::string> read(const Json& value) {
    return search::read_variant<search::Field>(value, search::field_names);
  }
};
template <>
struct Reader<search::Connector> {
  static std::expected<search::Connector, std::string> read(const Json& value) {
    return search::read_variant<search::Connector>(value, search::connector_names);
  }
};
template <>
struct Reader<search::Flag> {
  static std::expected<search::Flag, std::string> read(const Json& value) {
    return search::read_variant<search::Flag>(value, search::flag_names);
  }
};
template <>
struct Reader<search::HasField> {
  static std::expected<search::HasField, std::string> read(const Json& value) {
    return search::read_variant<search::HasField>(value, search::has_field_names);
  }
};
template <>
struct Reader<search::Comparison> {
  static std::expected<search::Comparison, std::string> read(const Json& value) {
    return search::read_variant<search::Comparison>(value, search::comparison_names);
  }
};

}  // namespace tarnwick::json

namespace tarnwick::search {
namespace {

using json::RecordReader;

// A filter's fields; in the array form they follow the kind.
std::expected<Filter, std::string> read_filter_fields(const Json& value, std::size_t kind_index,
                                                      std::size_t leading) {
  // Filter::from_json passes only positions it found in filter_kinds, so the default case stands
  // for position 2, "updated".
  switch (kind_index) {
    case 0: {
      // In the array form leading is 1 for the kind itself, so in ["flag", "favorite", true] field
      // 0 is "favorite" and field 1 is true. In the object form it is 0.
      auto reader = RecordReader::open(value, {.name = "Flag", .fields = 2, .leading = leading});
      if (!reader)
        return std::unexpected(std::move(reader.error()));
      Filter::Flag flag{};
      // Nothing is tested between the two fields; the outcome of the whole record is what finish
      // returns.
      reader->field(0, "flag", flag.flag).field(1, "value", flag.value);
      return reader->finish(Filter{flag});
    }
    case 1: {
      auto reader = RecordReader::open(value, {.name = "Has", .fields = 2, .leading = leading});
      if (!reader)
        return std::unexpected(std::move(reader.error()));
      Filter::Has has{};
      reader->field(0, "field", has.field).field(1, "present", has.present);
      return reader->finish(Filter{has});
    }
    default: {
      auto reader = RecordReader::open(value, {.name = "Updated", .fields = 2, .leading = leading});
      if (!reader)
        return std::unexpected(std::move(reader.error()));
      Filter::Updated updated{};
      reader->field(0, "comparison", updated.comparison).field(1, "at", updated.at);
      return reader->finish(Filter{updated});
    }
  }
}

// JSON has no way to write NaN or an infinity, so such a value goes out as null.
Json number_or_null(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

}  // namespace

// Each field carries both its key for the object form and its position for the array form. The
// positions are part of the format: swapping two of them would change what an existing positional
// term means.
std::expected<Term, std::string> Term::from_json(const Json& value) {
  auto reader = RecordReader::open(value, {.name = "Term", .fields = 5});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  Term term;
  reader->field(0, "field", term.field)
      .field(1, "text", term.text)
      .field(2, "phrase", term.phrase)
      .field(3, "negated", term.negated)
      .field(4, "connector", term.connector);
  return reader->finish(std::move(term));
}

// Works in two steps: it finds the kind, under its key in an object or as the first element of an
// array, and then hands the same value to read_filter_fields, which reads the fields that belong
// to that kind.
std::expected<Filter, std::string> Filter::from_json(const Json& value) {
  const Json* kind = nullptr;
  std::size_t skip = 0;
  if (value.is_object()) {
    auto it = value.find("kind");
    if (it == value.end())
      return std::unexpected("missing field `kind`");
    kind = &*it;
  } else if (value.is_array()) {
    // Tested before element 0 is taken, since an empty array has none.
    if (value.empty())
      return std::unexpected("invalid length 0, expected internally tagged enum Filter");
    kind = &value[0];
    // Tells read_filter_fields that one element, the kind, comes before the fields.
    skip = 1;
  } else {
    return std::unexpected(json::invalid_type(value, "internally tagged enum Filter"));
  }
  // Needed before the string is taken by reference below; the kind may be any JSON value up to
  // here.
  if (!kind->is_string())
    return std::unexpected(json::invalid_type(*kind, "variant identifier"));
  const auto& name = kind->get_ref<const std::string&>();
  for (std::size_t i = 0; i < filter_kinds.size(); ++i) {
    // The kind "has" is found at 1 and is read by case 1.
    if (name == filter_kinds[i])
      return read_filter_fields(value, i, skip);
  }
  return std::unexpected("unknown variant `" + name + "`, expected " +
                         expected_variants(filter_kinds));
}

std::expected<ParsedQuery, std::string> ParsedQuery::from_json(const Json& value) {
  // The number of fields given here has to agree with the positions read below, 0 to 2; a new
  // field changes both.
  auto reader = RecordReader::open(value, {.name = "ParsedQuery", .fields = 3});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  ParsedQuery query;
  reader->field_or_empty(0, "terms", query.terms)
      .field_or_empty(1, "filters", query.filters)
      .field(2, "literal", query.literal);
  return reader->finish(std::move(query));
}

std::expected<SearchDocument, std::string> SearchDocument::from_json(const Json& value) {
  // The positions 0 to 9 run in the same order as the ten columns of the documents table, from the
  // id to the locked flag.
  auto reader = RecordReader::open(value, {.name = "SearchDocument", .fields = 10});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  SearchDocument document;
  reader->field(0, "id", document.id)
      .field(1, "path", document.path)
      .field(2, "title", document.title)
      .field_or_empty(3, "tags", document.tags)
      .field_or_empty(4, "wikiLinks", document.wiki_links)
      .field(5, "body", document.body)
      .field(6, "updatedAt", document.updated_at)
      .field(7, "isFavorite", document.is_favorite)
      .field(8, "isPinned", document.is_pinned)
      .field(9, "isLocked", document.is_locked);
  return reader->finish(std::move(document));
}

// Writes the object form only, under the same camel-case keys that SearchDocument::from_json
// reads. The score and the time pass through number_or_null, so a reader must be ready for null in
// both.
Json SearchHit::to_json() const {
  Json object = Json::object();
  object["id"] = id;
  object["path"] = path;
  object["title"] = title;
  object["snippet"] = snippet;
  object["score"] = number_or_null(score);
  object["updatedAt"] = number_or_null(updated_at);
  object["isFavorite"] = is_favorite;
  object["isPinned"] = is_pinned;
  object["isLocked"] = is_locked;
  return object;
}

// Maps a query's field to its column, whose name can differ: path is relative_path and links is
// wiki_links. The array is local, but the views in it point at string literals, so the returned
// view stays valid.
std::string_view column_of(Field field) {
  constexpr std::array<std::string_view, 5> columns = {"title", "relative_path", "tags",
                                                       "wiki_links", "body"};
  return columns[static_cast<std::size_t>(field)];
}

// Indexed by the enumerator's value like the fields above, so the columns follow the order of
// flag_names.
std::string_view column_of(Flag flag) {
  constexpr std::array<std::string_view, 3> columns = {"is_favorite", "is_pinned", "is_locked"};
  return columns[static_cast<std::size_t>(flag)];
}

// Whatever is not tags is taken as links, so a third enumerator would need a case of its own.
std::string_view column_of(HasField field) {
  return field == HasField::tags ? "tags" : "wiki_links";
}

}  // namespace tarnwick::search
