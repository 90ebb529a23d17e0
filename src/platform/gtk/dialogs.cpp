// Message boxes and file choosers, shown from the main loop while the asking
// pool thread waits.
#include "dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace tarnwick::platform::gtk {
namespace {

// Runs `show` on the main thread; it is handed a promise to fill, and the
// calling thread waits for it.
template <class T>
T on_main_and_wait(App& app, std::function<void(std::shared_ptr<std::promise<T>>)> show) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  app.run_on_main([show = std::move(show), promise] { show(promise); });
  return answer.get();
}

GtkWindow* active_parent() {
  GApplication* application = g_application_get_default();
  if (application == nullptr || !GTK_IS_APPLICATION(application))
    return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(application));
}

GtkMessageType message_type(MessageLevel level) {
  switch (level) {
    case MessageLevel::warning:
      return GTK_MESSAGE_WARNING;
    case MessageLevel::error:
      return GTK_MESSAGE_ERROR;
    case MessageLevel::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Shows a modal message dialog; `done` gets the response id.
void show_message(const std::string& title, const std::string& text, GtkMessageType type,
                  const std::vector<std::pair<std::string, int>>& buttons,
                  std::function<void(int)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(active_parent(), GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_NONE, "%s", title.c_str());
  if (!text.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  for (const auto& [label, id] : buttons)
    gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), id);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.back().second);
  auto* handler = new std::function<void(int)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        (*static_cast<std::function<void(int)>*>(data))(response);
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      handler,
      [](gpointer data, GClosure*) { delete static_cast<std::function<void(int)>*>(data); },
      GConnectFlags{});
  gtk_widget_show(dialog);
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// Shows a native chooser; `done` gets the chosen local paths (none when
// cancelled; locations without a local path are left out).
void show_chooser(const std::string& title, GtkFileChooserAction action, bool multiple,
                  const std::vector<FileFilter>& filters,
                  const std::optional<std::filesystem::path>& start,
                  const std::optional<std::string>& suggested_name,
                  std::function<void(std::vector<std::filesystem::path>)> done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), active_parent(), action, nullptr, nullptr);
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(as_chooser, multiple);
  gtk_file_chooser_set_local_only(as_chooser, TRUE);
  add_filters(as_chooser, filters);
  if (start)
    gtk_file_chooser_set_current_folder(as_chooser, start->c_str());
  if (suggested_name) {
    gtk_file_chooser_set_current_name(as_chooser, suggested_name->c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
  }
  auto* handler = new std::function<void(std::vector<std::filesystem::path>)>(std::move(done));
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
        std::vector<std::filesystem::path> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(self));
          for (GSList* item = files; item != nullptr; item = item->next) {
            char* path = g_file_get_path(G_FILE(item->data));
            if (path != nullptr)
              chosen.emplace_back(path);
            g_free(path);
          }
          g_slist_free_full(files, g_object_unref);
        }
        (*static_cast<std::function<void(std::vector<std::filesystem::path>)>*>(data))(
            std::move(chosen));
        g_object_unref(self);
      }),
      handler,
      [](gpointer data, GClosure*) {
        delete static_cast<std::function<void(std::vector<std::filesystem::path>)>*>(data);
      },
      GConnectFlags{});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void GtkDialogs::message(const MessageRequest& request) {
  on_main_and_wait<bool>(app_, [request](std::shared_ptr<std::promise<bool>> promise) {
    show_message(request.title, request.text, message_type(request.level),
                 {{"OK", GTK_RESPONSE_OK}}, [promise](int) { promise->set_value(true); });
  });
}

bool GtkDialogs::confirm(const ConfirmRequest& request) {
  return on_main_and_wait<bool>(app_, [request](std::shared_ptr<std::promise<bool>> promise) {
    show_message(request.title, request.text, GTK_MESSAGE_QUESTION,
                 {{request.cancel_label, GTK_RESPONSE_CANCEL}, {request.ok_label, GTK_RESPONSE_OK}},
                 [promise](int response) { promise->set_value(response == GTK_RESPONSE_OK); });
  });
}

std::optional<std::filesystem::path> GtkDialogs::choose_folder(const FolderRequest& request) {
  using Paths = std::vector<std::filesystem::path>;
  Paths chosen = on_main_and_wait<Paths>(app_, [request](std::shared_ptr<std::promise<Paths>> p) {
    show_chooser(request.title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, {},
                 request.start_folder, std::nullopt,
                 [p](Paths paths) { p->set_value(std::move(paths)); });
  });
  if (chosen.empty())
    return std::nullopt;
  return chosen.front();
}

std::vector<std::filesystem::path> GtkDialogs::choose_files(const FilesRequest& request) {
  using Paths = std::vector<std::filesystem::path>;
  Paths chosen = on_main_and_wait<Paths>(app_, [request](std::shared_ptr<std::promise<Paths>> p) {
    show_chooser(request.title, GTK_FILE_CHOOSER_ACTION_OPEN, request.multiple, request.filters,
                 request.start_folder, std::nullopt,
                 [p](Paths paths) { p->set_value(std::move(paths)); });
  });
  if (!request.multiple && chosen.size() > 1)
    chosen.resize(1);
  return chosen;
}

std::optional<std::filesystem::path> GtkDialogs::choose_save_path(const SaveRequest& request) {
  using Paths = std::vector<std::filesystem::path>;
  Paths chosen = on_main_and_wait<Paths>(app_, [request](std::shared_ptr<std::promise<Paths>> p) {
    show_chooser(request.title, GTK_FILE_CHOOSER_ACTION_SAVE, false, request.filters,
                 request.start_folder, request.suggested_name,
                 [p](Paths paths) { p->set_value(std::move(paths)); });
  });
  if (chosen.empty())
    return std::nullopt;
  return chosen.front();
}

}  // namespace tarnwick::platform::gtk
