// The desktop's general clipboard, as far as the application reads it: the
// list of files that another program copied. The window shell reads the GTK
// clipboard's "text/uri-list" target; tests script a fake.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // The clipboard's "text/uri-list" text as another program offered it (one
  // URI per line, lines beginning with "#" are comments), or nullopt when the
  // clipboard holds no such list. Called on the main thread.
  virtual std::optional<std::string> file_uri_list() = 0;
};

}  // namespace tarnwick::platform
