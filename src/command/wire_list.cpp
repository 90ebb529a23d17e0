// Lookups in the command list; its rows are generated into wire_list_data.cpp.
#include "tarnwick/command/wire_list.h"

namespace tarnwick::command {

const WireCommand* find_wire_command(std::string_view name) {
  for (auto rows : {wire_list(), plugin_wire_list()})
    for (const auto& row : rows)
      if (row.name == name)
        return &row;
  return nullptr;
}

}  // namespace tarnwick::command
