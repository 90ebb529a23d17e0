// Message boxes and file choosers, shown from the main loop while the asking
// pool thread waits.
#include "dialogs.h"

#include <future>
#include <memory>

#include "tarnwick/platform/glib/owned.h"

namespace tarnwick::platform::gtk {
namespace {

using Paths = std::vector<std::filesystem::path>;

// The answer of one dialog, given once: by its response, by its destruction
// or by the shutdown, whichever comes first (main thread).
template <class T>
class Answer {
 public:
  // The future may be taken only once, since a second get_future throws. show_and_wait takes it
  // before posting, so the answer can be given at any later moment, even before the caller starts
  // to wait.
  std::future<T> future() { return promise_.get_future(); }
  void give(T value) {
    // One dialog often reports more than once. A click on button 1 gives 1, then destroying the
    // box gives the dismiss index, which is ignored here; a second set_value would throw.
    if (given_)
      return;
    given_ = true;
    promise_.set_value(std::move(value));
  }

 private:
  std::promise<T> promise_;
  bool given_ = false;
};

// Fallback parent for a request that names no window. It may be null, and the dialog is then shown
// without a parent.
GtkWindow* active_parent() {
  GApplication* application = g_application_get_default();
  if (application == nullptr || !GTK_IS_APPLICATION(application))
    return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(application));
}

// Runs `show` on the main thread with the parent window and the answer to
// give; the calling thread waits for it. A request after the shutdown, or for
// a parent window that is gone, answers `cancelled` without a dialog.
template <class T>
T show_and_wait(GtkDialogs& dialogs, const std::optional<std::string>& parent, T cancelled,
                std::function<void(GtkWindow*, std::shared_ptr<Answer<T>>)> show) {
  // Early way out that avoids posting; the same test is repeated on the main thread because the
  // shutdown can fall between the two.
  if (dialogs.closed())
    return cancelled;
  auto answer = std::make_shared<Answer<T>>();
  std::future<T> result = answer->future();
  // The posted call holds `dialogs` by reference, so the GtkDialogs must outlive it. The answer is
  // shared because the dialog's handlers keep it after `show` has returned.
  dialogs.app().run_on_main([&dialogs, parent, cancelled, answer, show = std::move(show)] {
    GtkWindow* window = parent ? dialogs.find_window(*parent) : active_parent();
    // Only a parent that was asked for by name and not found cancels the request; a missing active
    // window does not.
    if (dialogs.closed() || (parent && window == nullptr)) {
      answer->give(cancelled);
      return;
    }
    show(window, answer);
  });
  // Blocks until a dialog signal or close_all gives the answer. Those come from the main loop, so
  // calling this on the main thread would stop the very loop it waits for.
  return result.get();
}

GtkMessageType message_type(MessageLevel level) {
  switch (level) {
    case MessageLevel::warning:
      return GTK_MESSAGE_WARNING;
    case MessageLevel::error:
      return GTK_MESSAGE_ERROR;
    // info leaves the switch and shares the final return with a value outside the enumeration.
    case MessageLevel::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Button labels are shown as given: an underscore is not a mnemonic.
std::string literal_label(const std::string& label) {
  std::string out;
  for (char c : label) {
    out += c;
    // GTK reads a doubled underscore as one plain underscore, so "save_as" is passed as "save__as"
    // and shown as "save_as".
    if (c == '_')
      out += '_';
  }
  return out;
}

// State of one open box, owned by the dialog object and freed with it. `count` is the number of
// buttons; `dismiss` is the index reported when the box closes without a button.
struct MessageBox {
  GtkDialogs* owner;
  std::uint64_t id;
  std::shared_ptr<Answer<std::size_t>> answer;
  std::size_t count;
  std::size_t dismiss;
};

void on_box_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* box = static_cast<MessageBox*>(data);
  // Buttons were added with their index as response id, while GTK's own responses are negative:
  // closing the window sends GTK_RESPONSE_DELETE_EVENT (-4), which becomes the dismiss index.
  bool is_button = response >= 0 && static_cast<std::size_t>(response) < box->count;
  box->answer->give(is_button ? static_cast<std::size_t>(response) : box->dismiss);
  // Runs on_box_destroy, whose own answer is then ignored, so the real one has to be given before
  // this line.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also reached when the parent window goes and takes the box with it.
void on_box_destroy(GtkWidget*, gpointer data) {
  auto* box = static_cast<MessageBox*>(data);
  box->answer->give(box->dismiss);
  // Removes the cancel function, which holds a bare pointer to the widget, so that close_all
  // cannot call it on a destroyed box.
  box->owner->untrack(box->id);
}

// Shows a modal message box; the primary text is the title (or the text
// when there is no title), the secondary text the text.
void show_buttons(GtkDialogs& owner, GtkWindow* parent, const ButtonsRequest& request,
                  std::shared_ptr<Answer<std::size_t>> answer) {
  // With an empty title the text moves up to the primary place, and the check below keeps it from
  // appearing twice.
  const std::string& primary = request.title.empty() ? request.text : request.title;
  // The text goes through "%s" because the argument is a printf format; a percent sign in a
  // message would otherwise be read as a directive.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(request.level), GTK_BUTTONS_NONE, "%s", primary.c_str());
  if (!request.title.empty() && !request.text.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  for (std::size_t i = 0; i < request.buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), literal_label(request.buttons[i]).c_str(),
                          static_cast<int>(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<int>(request.default_button));
  auto* box =
      new MessageBox{&owner, 0, std::move(answer), request.buttons.size(), request.dismiss_button};
  // The id is filled in before the signals are connected, so the destroy handler untracks the
  // right entry.
  box->id = owner.track([dialog] { gtk_widget_destroy(dialog); });
  g_object_set_data_full(G_OBJECT(dialog), "tarnwick-message-box", box,
                         [](gpointer data) { delete static_cast<MessageBox*>(data); });
  g_signal_connect(dialog, "response", G_CALLBACK(on_box_response), box);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_box_destroy), box);
  gtk_widget_show(dialog);
}

// State of one open chooser. It holds the chooser's reference while the chooser holds it as object
// data; this cycle keeps both alive until finish breaks it.
struct ChooserState {
  GtkDialogs* owner;
  std::uint64_t id = 0;
  std::shared_ptr<Answer<Paths>> answer;
  // The reference the chooser was made with; the chooser owns this state.
  glib::Object<GtkFileChooserNative> chooser;
  bool done = false;

  // Gives the answer and drops the chooser, which frees this state when the
  // function returns: nothing may touch it afterwards.
  void finish(Paths paths) {
    if (done)
      return;
    done = true;
    owner->untrack(id);
    answer->give(std::move(paths));
    // Moving the reference into a local delays the release to the end of the function, after the
    // last use of a member.
    auto last = std::move(chooser);
  }
};

void on_chooser_response(GtkNativeDialog* self, gint response, gpointer data) {
  auto* state = static_cast<ChooserState*>(data);
  Paths chosen;
  // Any other response leaves the list empty, which callers read as a cancel.
  if (response == GTK_RESPONSE_ACCEPT) {
    glib::ObjectList files(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(self)));
    for (GSList* item = files.get(); item != nullptr; item = item->next) {
      glib::Text path(g_file_get_path(G_FILE(item->data)));
      if (path != nullptr)
        chosen.emplace_back(path.get());
    }
  }
  state->finish(std::move(chosen));
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    // The chooser takes ownership of the new filter, so nothing is released here. Extensions come
    // without their dot: "png" becomes "*.png".
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// Shows a modal native chooser; the answer is the chosen local paths (none
// when cancelled; locations without a local path are left out).
void show_chooser(GtkDialogs& owner, GtkWindow* parent, const GtkDialogs::Chooser& request,
                  std::shared_ptr<Answer<Paths>> answer) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(request.title.c_str(), parent, request.action, nullptr, nullptr);
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(as_chooser, request.multiple);
  gtk_file_chooser_set_local_only(as_chooser, TRUE);
  add_filters(as_chooser, request.filters);
  if (request.start)
    gtk_file_chooser_set_current_folder(as_chooser, request.start->c_str());
  if (request.suggested_name) {
    gtk_file_chooser_set_current_name(as_chooser, request.suggested_name->c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
  }
  auto* state = new ChooserState{&owner, 0, std::move(answer), glib::adopt(chooser)};
  g_object_set_data_full(G_OBJECT(chooser), "tarnwick-chooser", state,
                         [](gpointer data) { delete static_cast<ChooserState*>(data); });
  // The empty answer is given here directly, not left to a response signal, so the waiting thread
  // is released at shutdown.
  state->id = owner.track([state] {
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(state->chooser.get()));
    state->finish({});
  });
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), state);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

std::uint64_t GtkDialogs::track(std::function<void()> cancel) {
  std::uint64_t id = ++next_id_;
  open_.emplace(id, std::move(cancel));
  return id;
}

void GtkDialogs::untrack(std::uint64_t id) {
  open_.erase(id);
}

void GtkDialogs::close_all() {
  // Set before anything is cancelled, so a request still queued for the main loop answers as
  // cancelled and opens no new dialog.
  closed_ = true;
  // Each cancel function ends in untrack, which erases from open_. Running them from a separate
  // map keeps the loop's iterator and the running function valid.
  auto open = std::move(open_);
  open_.clear();
  for (auto& [id, cancel] : open)
    cancel();
}

std::size_t GtkDialogs::choose_button(const ButtonsRequest& request) {
  ButtonsRequest shown = request;
  if (shown.buttons.empty())
    shown.buttons = {"OK"};
  // The list holds at least one button by now, so the subtraction cannot wrap. Indexes past the
  // end are clamped: with two buttons, 5 becomes 1.
  std::size_t last = shown.buttons.size() - 1;
  shown.default_button = std::min(shown.default_button, last);
  shown.dismiss_button = std::min(shown.dismiss_button, last);
  // The dismiss index doubles as the cancelled value, so a shutdown or a missing parent looks to
  // the caller like a closed box.
  return show_and_wait<std::size_t>(
      *this, shown.parent_window, shown.dismiss_button,
      [this, shown](GtkWindow* parent, std::shared_ptr<Answer<std::size_t>> answer) {
        show_buttons(*this, parent, shown, std::move(answer));
      });
}

void GtkDialogs::message(const MessageRequest& request) {
  // With a single button the clamping in choose_button makes both indexes 0, and the result
  // carries no information.
  choose_button({.title = request.title,
                 .text = request.text,
                 .level = request.level,
                 .buttons = {"OK"},
                 .parent_window = request.parent_window});
}

bool GtkDialogs::confirm(const ConfirmRequest& request) {
  ButtonsRequest box{.title = request.title,
                     .text = request.text,
                     .buttons = {request.cancel_label, request.ok_label},
                     .default_button = 1,
                     .dismiss_button = 0,
                     .parent_window = request.parent_window};
  // Button 1 is the OK label; the cancel button, closing the box and a shutdown all give 0 and so
  // false.
  return choose_button(box) == 1;
}

std::vector<std::filesystem::path> GtkDialogs::choose(const Chooser& chooser) {
  // An empty list stands for a user's cancel, a shutdown and a missing parent alike.
  return show_and_wait<Paths>(*this, chooser.parent, Paths{},
                              [this, chooser](GtkWindow* parent, std::shared_ptr<Answer<Paths>> a) {
                                show_chooser(*this, parent, chooser, std::move(a));
                              });
}

std::optional<std::filesystem::path> GtkDialogs::choose_folder(const FolderRequest& request) {
  Paths chosen = choose({.title = request.title,
                         .action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                         .start = request.start_folder,
                         .parent = request.parent_window});
  if (chosen.empty())
    return std::nullopt;
  return chosen.front();
}

std::vector<std::filesystem::path> GtkDialogs::choose_files(const FilesRequest& request) {
  Chooser chooser{.title = request.title,
                  .action = request.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN,
                  .multiple = request.multiple,
                  .start = request.start_folder,
                  .parent = request.parent_window};
  // Extension patterns describe files, so a folder chooser is given none.
  if (!request.folders)
    chooser.filters = request.filters;
  Paths chosen = choose(chooser);
  // A single-choice request returns at most one path, the first, whatever the chooser reports.
  if (!request.multiple && chosen.size() > 1)
    chosen.resize(1);
  return chosen;
}

std::optional<std::filesystem::path> GtkDialogs::choose_save_path(const SaveRequest& request) {
  Paths chosen = choose({.title = request.title,
                         .action = GTK_FILE_CHOOSER_ACTION_SAVE,
                         .filters = request.filters,
                         .start = request.start_folder,
                         .suggested_name = request.suggested_name,
                         .parent = request.parent_window});
  if (chosen.empty())
    return std::nullopt;
  return chosen.front();
}

}  // namespace tarnwick::platform::gtk
