// Reading the query and document records from JSON (object or positional
// form) and writing the hit record.
#include "tarnwick/search/records.h"

#include <array>
#include <cmath>

#include "tarnwick/json/read.h"

namespace tarnwick::search {
namespace {

using json::Json;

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
  if (!value.is_string())
    return std::unexpected(json::invalid_type(value, "variant identifier"));
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i])
      return static_cast<E>(i);
  }
  return std::unexpected("unknown variant `" + text + "`, expected " + expected_variants(names));
}

constexpr std::array<std::string_view, 5> field_names = {"title", "path", "tags", "links", "body"};
constexpr std::array<std::string_view, 2> connector_names = {"AND", "OR"};
constexpr std::array<std::string_view, 3> flag_names = {"favorite", "pinned", "locked"};
constexpr std::array<std::string_view, 2> has_field_names = {"tags", "links"};
constexpr std::array<std::string_view, 2> comparison_names = {"before", "after"};
constexpr std::array<std::string_view, 3> filter_kinds = {"flag", "has", "updated"};

}  // namespace
}  // namespace tarnwick::search

namespace tarnwick::json {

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

// The fields of one record, found by key in the object form or by position in
// the array form. `skip` leading array elements (a filter's kind) come before
// the fields.
class Fields {
 public:
  static std::expected<Fields, std::string> open(const Json& value, std::string_view record,
                                                 std::size_t count, std::size_t skip = 0) {
    if (value.is_object())
      return Fields(value, false, skip);
    if (!value.is_array())
      return std::unexpected(json::invalid_type(value, "struct " + std::string(record)));
    if (value.size() != skip + count) {
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct " + std::string(record) + " with " +
                             std::to_string(skip + count) + " elements");
    }
    return Fields(value, true, skip);
  }

  template <class T>
  std::expected<T, std::string> required(std::size_t position, std::string_view key) const {
    const Json* member = find(position, key);
    if (member == nullptr)
      return std::unexpected("missing field `" + std::string(key) + "`");
    return json::Reader<T>::read(*member);
  }

  // Absent and null alike give no value.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::size_t position,
                                                        std::string_view key) const {
    const Json* member = find(position, key);
    if (member == nullptr)
      return std::optional<T>{};
    return json::Reader<std::optional<T>>::read(*member);
  }

  // Absent gives the empty value.
  template <class T>
  std::expected<T, std::string> or_empty(std::size_t position, std::string_view key) const {
    const Json* member = find(position, key);
    if (member == nullptr)
      return T{};
    return json::Reader<T>::read(*member);
  }

 private:
  Fields(const Json& value, bool positional, std::size_t skip)
      : value_(&value), positional_(positional), skip_(skip) {}

  const Json* find(std::size_t position, std::string_view key) const {
    if (positional_)
      return &(*value_)[skip_ + position];
    auto it = value_->find(key);
    return it == value_->end() ? nullptr : &*it;
  }

  const Json* value_;
  bool positional_;
  std::size_t skip_;
};

// Propagates the error of a read, or binds its value.
#define SEARCH_READ(target, expression)                       \
  auto target##_read = (expression);                          \
  if (!target##_read)                                         \
    return std::unexpected(std::move(target##_read.error())); \
  auto target = std::move(*target##_read)

std::expected<Filter, std::string> read_filter_fields(const Json& value, std::size_t kind_index,
                                                      std::size_t skip) {
  switch (kind_index) {
    case 0: {
      auto fields = Fields::open(value, "Flag", 2, skip);
      if (!fields)
        return std::unexpected(fields.error());
      SEARCH_READ(flag, fields->required<Flag>(0, "flag"));
      SEARCH_READ(enabled, fields->required<bool>(1, "value"));
      return Filter{Filter::Flag{flag, enabled}};
    }
    case 1: {
      auto fields = Fields::open(value, "Has", 2, skip);
      if (!fields)
        return std::unexpected(fields.error());
      SEARCH_READ(field, fields->required<HasField>(0, "field"));
      SEARCH_READ(present, fields->required<bool>(1, "present"));
      return Filter{Filter::Has{field, present}};
    }
    default: {
      auto fields = Fields::open(value, "Updated", 2, skip);
      if (!fields)
        return std::unexpected(fields.error());
      SEARCH_READ(comparison, fields->required<Comparison>(0, "comparison"));
      SEARCH_READ(at, fields->required<double>(1, "at"));
      return Filter{Filter::Updated{comparison, at}};
    }
  }
}

Json number_or_null(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

}  // namespace

std::expected<Term, std::string> Term::from_json(const Json& value) {
  auto fields = Fields::open(value, "Term", 5);
  if (!fields)
    return std::unexpected(fields.error());
  SEARCH_READ(field, fields->optional<Field>(0, "field"));
  SEARCH_READ(text, fields->required<std::string>(1, "text"));
  SEARCH_READ(phrase, fields->required<bool>(2, "phrase"));
  SEARCH_READ(negated, fields->required<bool>(3, "negated"));
  SEARCH_READ(connector, fields->required<Connector>(4, "connector"));
  return Term{field, std::move(text), phrase, negated, connector};
}

std::expected<Filter, std::string> Filter::from_json(const Json& value) {
  const Json* kind = nullptr;
  std::size_t skip = 0;
  if (value.is_object()) {
    auto it = value.find("kind");
    if (it == value.end())
      return std::unexpected("missing field `kind`");
    kind = &*it;
  } else if (value.is_array()) {
    if (value.empty())
      return std::unexpected("invalid length 0, expected internally tagged enum Filter");
    kind = &value[0];
    skip = 1;
  } else {
    return std::unexpected(json::invalid_type(value, "internally tagged enum Filter"));
  }
  if (!kind->is_string())
    return std::unexpected(json::invalid_type(*kind, "variant identifier"));
  const auto& name = kind->get_ref<const std::string&>();
  for (std::size_t i = 0; i < filter_kinds.size(); ++i) {
    if (name == filter_kinds[i])
      return read_filter_fields(value, i, skip);
  }
  return std::unexpected("unknown variant `" + name + "`, expected " +
                         expected_variants(filter_kinds));
}

std::expected<ParsedQuery, std::string> ParsedQuery::from_json(const Json& value) {
  auto fields = Fields::open(value, "ParsedQuery", 3);
  if (!fields)
    return std::unexpected(fields.error());
  SEARCH_READ(terms, fields->or_empty<std::vector<Term>>(0, "terms"));
  SEARCH_READ(filters, fields->or_empty<std::vector<Filter>>(1, "filters"));
  SEARCH_READ(literal, fields->optional<std::string>(2, "literal"));
  return ParsedQuery{std::move(terms), std::move(filters), std::move(literal)};
}

std::expected<SearchDocument, std::string> SearchDocument::from_json(const Json& value) {
  auto fields = Fields::open(value, "SearchDocument", 10);
  if (!fields)
    return std::unexpected(fields.error());
  SEARCH_READ(id, fields->required<std::string>(0, "id"));
  SEARCH_READ(path, fields->required<std::string>(1, "path"));
  SEARCH_READ(title, fields->required<std::string>(2, "title"));
  SEARCH_READ(tags, fields->or_empty<std::vector<std::string>>(3, "tags"));
  SEARCH_READ(wiki_links, fields->or_empty<std::vector<std::string>>(4, "wikiLinks"));
  SEARCH_READ(body, fields->required<std::string>(5, "body"));
  SEARCH_READ(updated_at, fields->required<double>(6, "updatedAt"));
  SEARCH_READ(is_favorite, fields->required<bool>(7, "isFavorite"));
  SEARCH_READ(is_pinned, fields->required<bool>(8, "isPinned"));
  SEARCH_READ(is_locked, fields->required<bool>(9, "isLocked"));
  return SearchDocument{
      std::move(id),   std::move(path), std::move(title), std::move(tags), std::move(wiki_links),
      std::move(body), updated_at,      is_favorite,      is_pinned,       is_locked};
}

#undef SEARCH_READ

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

std::string_view column_of(Field field) {
  constexpr std::array<std::string_view, 5> columns = {"title", "relative_path", "tags",
                                                       "wiki_links", "body"};
  return columns[static_cast<std::size_t>(field)];
}

std::string_view column_of(Flag flag) {
  constexpr std::array<std::string_view, 3> columns = {"is_favorite", "is_pinned", "is_locked"};
  return columns[static_cast<std::size_t>(flag)];
}

std::string_view column_of(HasField field) {
  return field == HasField::tags ? "tags" : "wiki_links";
}

}  // namespace tarnwick::search
