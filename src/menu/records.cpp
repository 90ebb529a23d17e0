// Reading the menu records in their object and array forms.
#include "tarnwick/menu/records.h"

#include "tarnwick/json/record.h"

namespace tarnwick::menu {

using json::Json;
using json::RecordReader;

// Reads three records from JSON by the same steps: open a RecordReader with the record's name and
// field count, bind each member to its array position and object key, and let finish return the
// record or an error. A failed open returns before any member is read. The field count has to
// agree with the number of field calls below it.
std::expected<MenuSection, std::string> MenuSection::from_json(const Json& value) {
  auto reader = RecordReader::open(value, {.name = json_name, .fields = 2});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  MenuSection section;
  reader->field(0, "id", section.id).field(1, "title", section.title);
  return reader->finish(std::move(section));
}

std::expected<MenuCommand, std::string> MenuCommand::from_json(const Json& value) {
  // The array form may leave off "enabled" only.
  auto reader = RecordReader::open(value, {.name = json_name, .fields = 5, .array_minimum = 4});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  MenuCommand command;
  // An array of four values ends at position 3, so the accelerator has its place there, while
  // enabled stays empty and item_for takes it as true.
  reader->field(0, "id", command.id)
      .field(1, "title", command.title)
      .field(2, "menu", command.menu)
      .field(3, "accelerator", command.accelerator)
      .field(4, "enabled", command.enabled);
  return reader->finish(std::move(command));
}

std::expected<MenuLabels, std::string> MenuLabels::from_json(const Json& value) {
  auto reader = RecordReader::open(value, {.name = json_name, .fields = 16});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  MenuLabels l;
  // The positions, 0 to 15, are the array form's order, so a label put in the middle would shift
  // those after it. Object keys are in camel case where members use underscores: "hideOthers"
  // fills hide_others.
  reader->field(0, "about", l.about)
      .field(1, "services", l.services)
      .field(2, "hide", l.hide)
      .field(3, "hideOthers", l.hide_others)
      .field(4, "showAll", l.show_all)
      .field(5, "quit", l.quit)
      .field(6, "undo", l.undo)
      .field(7, "redo", l.redo)
      .field(8, "cut", l.cut)
      .field(9, "copy", l.copy)
      .field(10, "paste", l.paste)
      .field(11, "selectAll", l.select_all)
      .field(12, "window", l.window)
      .field(13, "minimize", l.minimize)
      .field(14, "zoom", l.zoom)
      .field(15, "closeWindow", l.close_window);
  return reader->finish(std::move(l));
}

}  // namespace tarnwick::menu
