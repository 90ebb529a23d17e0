// The general clipboard's "text/uri-list" target. Waiting for the owner's
// answer runs a short nested main loop.
#include "gtk_shell.h"

namespace tarnwick::platform::gtk {
namespace {

using SelectionData = glib::Handle<GtkSelectionData, gtk_selection_data_free>;

}  // namespace

std::optional<std::string> GtkClipboardReader::file_uri_list() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  SelectionData data(
      gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string("text/uri-list")));
  if (data == nullptr)
    return std::nullopt;
  std::optional<std::string> text;
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data.get(), &length);
  if (bytes != nullptr && length >= 0)
    text = std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  return text;
}

}  // namespace tarnwick::platform::gtk
