// Reading the menu records in their object and array forms, with the reader's
// messages: "missing field `{}`", "invalid type: {}, expected {}",
// "invalid length {}, expected {}".
#include "tarnwick/menu/records.h"

#include <array>
#include <functional>

#include "tarnwick/json/read.h"

namespace tarnwick::menu {
namespace {

using json::Json;

// One field of a record: its key, whether it may be left out, and how to read
// it into the record.
template <class R>
struct Field {
  std::string_view key;
  bool optional;
  std::function<std::expected<void, std::string>(R&, const Json&)> read;
};

template <class R, class T>
Field<R> field(std::string_view key, T R::*member) {
  return {key, false, [member](R& record, const Json& value) -> std::expected<void, std::string> {
            auto read = json::read<T>(value);
            if (!read)
              return std::unexpected(read.error());
            record.*member = std::move(*read);
            return {};
          }};
}

template <class R, class T>
Field<R> optional_field(std::string_view key, std::optional<T> R::*member) {
  auto f = field(key, member);
  f.optional = true;
  return f;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// `min_array` is the number of leading fields an array form must give.
template <class R, std::size_t N>
std::expected<R, std::string> read_record(const Json& value, std::string_view name,
                                          const std::array<Field<R>, N>& fields,
                                          std::size_t min_array) {
  R record{};
  const std::string full_name = "struct " + std::string(name);
  if (value.is_object()) {
    for (const auto& f : fields) {
      auto member = value.find(f.key);
      if (member == value.end()) {
        if (f.optional)
          continue;
        return std::unexpected("missing field `" + std::string(f.key) + "`");
      }
      if (member->is_null() && f.optional)
        continue;
      if (auto read = f.read(record, *member); !read)
        return std::unexpected(read.error());
    }
    return record;
  }
  if (value.is_array()) {
    const std::string with_elements = full_name + " with " + std::to_string(N) + " elements";
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= value.size()) {
        if (i >= min_array)
          break;
        return std::unexpected(invalid_length(i, with_elements));
      }
      if (value[i].is_null() && fields[i].optional)
        continue;
      if (auto read = fields[i].read(record, value[i]); !read)
        return std::unexpected(read.error());
    }
    if (value.size() > N)
      return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
    return record;
  }
  return std::unexpected(json::invalid_type(value, full_name));
}

}  // namespace

std::expected<MenuSection, std::string> MenuSection::from_json(const Json& value) {
  static const std::array<Field<MenuSection>, 2> fields = {field("id", &MenuSection::id),
                                                           field("title", &MenuSection::title)};
  return read_record(value, json_name, fields, 2);
}

std::expected<MenuCommand, std::string> MenuCommand::from_json(const Json& value) {
  static const std::array<Field<MenuCommand>, 5> fields = {
      field("id", &MenuCommand::id), field("title", &MenuCommand::title),
      field("menu", &MenuCommand::menu), optional_field("accelerator", &MenuCommand::accelerator),
      optional_field("enabled", &MenuCommand::enabled)};
  // The array form may leave off "enabled" only.
  return read_record(value, json_name, fields, 4);
}

std::expected<MenuLabels, std::string> MenuLabels::from_json(const Json& value) {
  using L = MenuLabels;
  static const std::array<Field<L>, 16> fields = {
      field("about", &L::about),      field("services", &L::services),
      field("hide", &L::hide),        field("hideOthers", &L::hide_others),
      field("showAll", &L::show_all), field("quit", &L::quit),
      field("undo", &L::undo),        field("redo", &L::redo),
      field("cut", &L::cut),          field("copy", &L::copy),
      field("paste", &L::paste),      field("selectAll", &L::select_all),
      field("window", &L::window),    field("minimize", &L::minimize),
      field("zoom", &L::zoom),        field("closeWindow", &L::close_window)};
  return read_record(value, json_name, fields, 16);
}

}  // namespace tarnwick::menu
