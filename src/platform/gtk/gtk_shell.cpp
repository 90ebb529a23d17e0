// The application object: start-up inside the event loop, windows and web
// views by label, the page bridge's messages and scripts carried through
// WebKit.
#include "gtk_shell.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "automation.h"
#include "object_host.h"
#include "tarnwick/json/json.h"
#include "tarnwick/platform/bridge/commands.h"
#include "tarnwick/platform/bridge/page_url.h"
#include "tarnwick/platform/glib/main_thread.h"
#include "tarnwick/platform/objects/commands.h"
#include "tarnwick/platform/plugins/dialog_plugin.h"
#include "tarnwick/platform/plugins/shell_commands.h"

namespace tarnwick::platform::gtk {
namespace {

constexpr const char* kApplicationId = "com.tarnwick.app";
// The signal name in create spells this handler name out as its detail, "::tarnwick". The two must
// change together, or page messages arrive without reaching on_script_message.
constexpr const char* kMessageHandler = "tarnwick";
constexpr const char* kRecordKey = "tarnwick-window";

using UserScript = glib::Handle<WebKitUserScript, webkit_user_script_unref>;

std::string page_address(const std::string& url) {
  if (url.find("://") != std::string::npos)
    return url;
  std::string path = url;
  // One slash is dropped because the prefix already ends in one.
  if (!path.empty() && path.front() == '/')
    path.erase(0, 1);
  return "tarnwick://localhost/" + path;
}

using ScriptReply = glib::Handle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// The page's reply handle, released on the main thread: the last holder may be
// a pool thread.
struct ReplyTarget {
  ScriptReply reply;
  // Takes a reference of its own, because the answer may come long after the signal handler that
  // lent `r` has returned.
  explicit ReplyTarget(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
  ReplyTarget(const ReplyTarget&) = delete;
  ReplyTarget& operator=(const ReplyTarget&) = delete;
  ~ReplyTarget() {
    // The handle moves into a shared pointer so that the closure can be copied. The explicit reset
    // inside it then drops the reference during the loop's run, wherever the closure itself is
    // destroyed later.
    auto held = std::make_shared<ScriptReply>(std::move(reply));
    glib::run_from_loop([held = std::move(held)]() mutable { held.reset(); });
  }
};

// Nothing is built at this stage: windows and menus wait for the first "activate" or "open", which
// both lead to on_ready.
void on_startup(GApplication*, gpointer) {}

void on_activate(GApplication*, gpointer data) {
  static_cast<GtkShell*>(data)->on_ready(nullptr, 0);
}

// GApplication emits "open" in place of "activate" when a launch names files, so on_ready has to
// do the full first-time set-up on this path too.
void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
  static_cast<GtkShell*>(data)->on_ready(files, count);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<GtkShell*>(data)->serve_scheme_request(request);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_asset_file(static_cast<GtkShell*>(data)->asset_scope(), request);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->shell->on_message(*record, value, reply);
  // TRUE tells WebKit that the message is taken and its reply will be given through the handle, at
  // once or later.
  return TRUE;
}

// Decides where a web view may go. Returning FALSE leaves a decision to WebKit's default handling,
// which is what response decisions get; for the two navigation kinds the answer is given here and
// TRUE ends the matter.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Links that would open a new window go to the default application when
    // the opener's scope allows them; no web view opens a second page.
    if (uri != nullptr && config::CommandAuthority::opener_allows(uri))
      g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    // Ignored whether or not the address was handed to the desktop, so the request never turns
    // into a page here.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (uri != nullptr && bridge::navigation_allowed(uri))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Null is WebKit's answer for "no new view", so a script that asks for a window gets none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// The page's own close (or a WebDriver's) is a close request like the
// window manager's: it passes the quit guard.
void on_view_close(WebKitWebView*, gpointer data) {
  gtk_window_close(GTK_WINDOW(static_cast<WindowRecord*>(data)->window));
}

// Follows a view through its pages. The first load reports only page_loaded; a reload or a move to
// another page reports page_lost when the new page commits and page_loaded when it finishes.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new page: the old page's subscriptions went with it.
    record->shell->bridge().page_gone(record->label);
    // The first commit has no page before it, so nothing is reported lost then.
    if (record->page_committed)
      record->shell->on_window_event(*record, WindowEvent::Kind::page_lost, nullptr);
    record->page_committed = true;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    record->shell->on_window_event(*record, WindowEvent::Kind::page_loaded, nullptr);
  }
}

// The page is gone although no new one has committed. page_committed stays true, so loading a page
// after the crash reports page_lost once more; a handler of that event must cope with hearing it
// twice.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->shell->bridge().page_gone(record->label);
  record->shell->on_window_event(*record, WindowEvent::Kind::page_lost, nullptr);
}

// GLib calls this from the main loop and not inside the Unix signal itself, so it may use GTK and
// run handlers. The source is kept because a quit can be cancelled and asked for again, and
// because run removes it by its id at the end.
gboolean on_terminate_signal(gpointer data) {
  static_cast<GtkShell*>(data)->request_terminate();
  return G_SOURCE_CONTINUE;
}

// The session is about to end. If the terminate handler answers `later`, request_terminate takes a
// logout inhibitor while this signal is still being handled, which is how the session learns that
// it has to wait.
void on_query_end(GtkApplication*, gpointer data) {
  static_cast<GtkShell*>(data)->request_terminate();
}

// TRUE keeps the window open; FALSE lets GTK destroy it, which leads on to on_destroy. With no
// window_event handler installed `prevent` stays false and the window closes.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  bool prevent = false;
  record->shell->on_window_event(*record, WindowEvent::Kind::close_requested, &prevent);
  return prevent ? TRUE : FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->shell->on_window_event(*record, WindowEvent::Kind::focused, nullptr);
  // FALSE lets GTK's own focus handling run as well; the event is only observed here.
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->shell->on_window_event(*record, WindowEvent::Kind::unfocused, nullptr);
  return FALSE;
}

// The window's own theme for what the desktop draws around it (the title
// bar): the variant hint on its X window. Other displays have none.
void set_theme_variant(GtkWidget* window, bool dark) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  // A window has no GdkWindow until it is realized. The hint is then skipped here and on_realize
  // sets it from the record's `dark`.
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk))
    return;
  char dark_name[] = "dark", light_name[] = "light";  // the call takes them as char*
  gdk_x11_window_set_theme_variant(gdk, dark ? dark_name : light_name);
}

// Applies a theme that set_chrome chose before the X window existed, and applies it again if the
// window is ever realized anew.
void on_realize(GtkWidget* window, gpointer data) {
  set_theme_variant(window, static_cast<WindowRecord*>(data)->dark);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // This call frees the record, so nothing may touch it afterwards.
  record->shell->on_window_destroyed(*record);
}

// A window whose set-up failed before it was registered: it goes without any
// handler of ours hearing of it.
void discard(WindowRecord& record) {
  g_signal_handlers_disconnect_by_data(record.window, &record);
  // The handlers carry a bare pointer to the record, which the caller frees on return. The view
  // and the content manager are reference-counted and might live a little longer than the window.
  g_signal_handlers_disconnect_by_data(record.view, &record);
  g_signal_handlers_disconnect_by_data(record.content.get(), &record);
  gtk_widget_destroy(record.window);
}

}  // namespace

// The object host receives the shell while it is still being built: members declared after
// objects_, such as the dialogs, do not exist yet, and the pool, table and bridge stay null until
// run makes them.
GtkShell::GtkShell(ShellContext context, ShellHandlers handlers, AppDirs dirs)
    : context_(std::move(context)),
      handlers_(std::move(handlers)),
      dirs_(std::move(dirs)),
      objects_(std::make_unique<GtkObjectHost>(*this)) {}

GtkShell::~GtkShell() {
  finish_tasks();
  bridge_.reset();
  table_.reset();
  objects_.reset();
  app_menu_.reset();
}

// Commands still running (a Git command, a dialog answered as cancelled at
// quit) use the table, the bridge and the managed state until they have
// replied, so the pool goes first. A task may be waiting for work it handed
// to the main loop (a dialog about to be shown), so the loop's pending work
// goes on being run until the pool is empty.
void GtkShell::finish_tasks() {
  // run can return before it makes the pool, for example when there is no display; then there is
  // nothing to wait for.
  if (pool_ == nullptr)
    return;
  // Comes before the wait: a task blocked on an open dialog would otherwise never end, and a
  // dialog asked for from now on is answered as cancelled at once.
  dialogs_.close_all();
  std::atomic<bool> finished{false};
  // The pool is emptied on a thread of its own, because this thread has to keep serving the loop.
  // Waiting here directly would deadlock with a task that is itself waiting for the main thread.
  std::thread drain([&] {
    pool_.reset();
    finished = true;
    // The loop below may be asleep in a blocking iteration with no event due. `finished` is set
    // before the wake-up, so the woken loop is sure to see it.
    g_main_context_wakeup(nullptr);
  });
  while (!finished)
    g_main_context_iteration(nullptr, TRUE);
  drain.join();
}

// Ends the run with an error. Only the first message is kept, as later ones may just follow from
// it; run returns it in place of a result once the main loop has stopped.
void GtkShell::fatal(const std::string& message) {
  if (!fatal_)
    fatal_ = message;
  g_application_quit(G_APPLICATION(app_.get()));
}

// Prepares everything the windows need, then blocks in the main loop until the application quits.
// The order matters: the web context, pool, table and bridge must exist before the loop starts,
// since the first activation creates windows that use them all.
std::expected<ShellResult, ShellError> GtkShell::run(int argc, char** argv) {
  ShellArguments arguments = split_shell_arguments(argc, argv);
  automation_ = arguments.automation;
  // The last entry of `rest` is not counted as an argument: three entries give an argc of 2. argv
  // points into `arguments` from here on, so that must live until the loop has ended.
  argc = static_cast<int>(arguments.rest.size()) - 1;
  argv = arguments.rest.data();
  // The checking form returns false without a display, where gtk_init would end the process; the
  // caller gets an error it can show.
  if (!gtk_init_check(&argc, &argv))
    return std::unexpected(ShellError{"building the application failed: cannot open the display"});
  if (!dirs_.data || !dirs_.cache)
    return std::unexpected(
        ShellError{"building the application failed: the data or cache folder is unknown"});

  const int icon_size = context_.icon_size;
  // The icon must be square RGBA with four bytes a pixel: a size of 32 needs exactly 32 * 32 * 4 =
  // 4096 bytes. Any other length leaves icon_ null and the windows without an icon. The pixbuf
  // does not copy the bytes, so context_.icon must stay unchanged while it is in use.
  if (icon_size > 0 && context_.icon.size() == static_cast<std::size_t>(icon_size) * icon_size * 4)
    icon_ = glib::adopt(gdk_pixbuf_new_from_data(context_.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 icon_size, icon_size, icon_size * 4, nullptr,
                                                 nullptr));
  // With this flag files named at launch arrive through "open". The id also makes the application
  // unique in the session: a second launch is passed to the running one, where on_ready meets it
  // with ready_ already set.
  app_ = glib::adopt(gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_OPEN));
  g_signal_connect(app_.get(), "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(app_.get(), "open", G_CALLBACK(on_open), this);
  // "query-end" is emitted only for an application registered with the session manager, so this
  // has to be set before the application starts.
  g_object_set(app_.get(), "register-session", TRUE, nullptr);
  g_signal_connect(app_.get(), "query-end", G_CALLBACK(on_query_end), this);
  guint sigint = g_unix_signal_add(SIGINT, on_terminate_signal, this);
  guint sigterm = g_unix_signal_add(SIGTERM, on_terminate_signal, this);

  // One web context for every window: storage kept under the app's folders.
  std::string data = (*dirs_.data / "webview").string();
  std::string cache = (*dirs_.cache / "webview").string();
  auto manager = glib::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  web_context_ = glib::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_register_uri_scheme(web_context_.get(), "tarnwick", on_scheme_request, this,
                                         nullptr);
  // Both schemes are marked as secure, so that their content does not count as mixed content, and
  // as CORS-enabled, so that requests from another origin follow the CORS rules.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "tarnwick");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tarnwick");
  webkit_web_context_register_uri_scheme(web_context_.get(), "asset", on_asset_request, this,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
  // No window exists yet, so the callback looks "main" up each time it is asked and gives null
  // while there is none.
  if (automation_)
    allow_automation(web_context_.get(), context_.configuration->product_name,
                     context_.configuration->version, [this]() -> WebKitWebView* {
                       WindowRecord* main = find_window("main");
                       return main != nullptr ? main->view : nullptr;
                     });

  // Each of these is built on the one before: the table takes the pool, and the bridge takes the
  // table.
  pool_ = std::make_unique<tasks::TaskPool>();
  table_ = std::make_unique<command::CommandTable>(states_, *this, *pool_);
  bridge_ = std::make_shared<bridge::PageBridge>(*this, context_.authority, *table_,
                                                 bridge::PageBridge::new_invoke_key());
  // The plugin commands bound in the table reach the bridge, the pages'
  // objects, the window queries and the application's details as managed
  // state; the shell owns them.
  states_.manage(bridge_);
  bridge::register_bridge_commands(*table_);
  // The empty shared pointer as first argument makes this one own nothing: it points at the
  // shell's member and never deletes it. It is valid only as long as the shell keeps that member;
  // the window shell is passed the same way below.
  states_.manage(
      std::shared_ptr<objects::ShellObjects>(std::shared_ptr<void>(), &objects_->objects()));
  objects::register_object_commands(*table_);
  states_.manage(std::shared_ptr<plugins::WindowShell>(std::shared_ptr<void>(), &window_shell_));
  const auto& config = *context_.configuration;
  // The last field joins the numbers of the WebKit library loaded at run time: 1, 2 and 3 give
  // "1.2.3".
  states_.manage(std::make_shared<plugins::ShellDetails>(
      plugins::ShellDetails{config.version, config.product_name, config.identifier,
                            std::to_string(webkit_get_major_version()) + "." +
                                std::to_string(webkit_get_minor_version()) + "." +
                                std::to_string(webkit_get_micro_version())}));
  plugins::register_shell_plugin_commands(*table_);
  plugins::register_dialog_commands(*table_);

  int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
  g_source_remove(sigint);
  g_source_remove(sigterm);
  // Windows can still be here, for instance after fatal, which stops the loop without destroying
  // any. Their handlers are cut off so that a later destroy does not call into a record that is
  // being freed.
  for (auto& [label, record] : windows_)
    g_signal_handlers_disconnect_by_data(record->window, record.get());
  if (fatal_)
    return std::unexpected(ShellError{*fatal_});
  return ShellResult{status, restart_};
}

// The first call builds the application in a fixed order: menu, windows, set-up, commands, then
// the files. Each call after that only shows the main window or passes files on.
void GtkShell::on_ready(GFile** files, int count) {
  if (ready_) {
    // A later activation (a second launch): show the main window again, or
    // take the files it hands over.
    if (count > 0) {
      hand_over_files(files, count);
    } else if (auto* main = find_window("main")) {
      gtk_window_present(GTK_WINDOW(main->window));
    }
    return;
  }
  // Set before the work starts, so the windows are never built twice, even if a step below fails.
  ready_ = true;
  install_default_menu();
  for (const auto& settings : context_.configuration->windows) {
    if (!settings.create)
      continue;
    if (auto created = create(settings); !created) {
      fatal("building the application failed: " + created.error());
      return;
    }
  }
  // Runs after the windows are registered, so the handler can look them up by label.
  if (handlers_.setup) {
    if (auto setup = handlers_.setup(*this, states_); !setup) {
      fatal("setting up the application failed: " + setup.error());
      return;
    }
  }
  // The windows' pages were told to load above, but their messages arrive through the main loop.
  // The commands are therefore in place before a page can call one, as long as the set-up handler
  // does not run the loop itself.
  if (handlers_.commands)
    handlers_.commands(*table_);
  // Last, so that the handler finds windows, state and commands ready.
  if (count > 0)
    hand_over_files(files, count);
}

void GtkShell::hand_over_files(GFile** files, int count) {
  // Without a handler the files are dropped, and the main window is not raised in their place.
  if (!handlers_.files_opened)
    return;
  std::vector<std::string> uris;
  for (int i = 0; i < count; ++i) {
    glib::Text uri(g_file_get_uri(files[i]));
    if (uri == nullptr)
      continue;
    uris.emplace_back(uri.get());
  }
  handlers_.files_opened(*this, states_, uris);
}

// Returns a copy taken under the lock. labels_ repeats the keys of windows_ for other threads,
// because the map itself belongs to the main thread.
std::vector<std::string> GtkShell::window_labels() const {
  std::lock_guard lock(labels_mutex_);
  return labels_;
}

void GtkShell::run_on_main(std::function<void()> task) {
  main_thread_.run(std::move(task));
}

bool GtkShell::emit(std::string_view event, const json::Json& payload) {
  // The event name is copied into a string because the caller's view of it may be gone when the
  // task runs. The result is true in every case and says nothing about a page having received the
  // event.
  run_on_main([this, event = std::string(event), payload] {
    bridge_->deliver(std::nullopt, event, payload);
  });
  return true;
}

// The label is checked under the lock, which works from any thread. True means the window was
// registered at that moment; it may still go before the delivery runs.
bool GtkShell::emit_to(std::string_view label, std::string_view event, const json::Json& payload) {
  {
    std::lock_guard lock(labels_mutex_);
    if (std::find(labels_.begin(), labels_.end(), label) == labels_.end())
      return false;
  }
  // The lock has been released by now, so nothing that runs from here can meet the mutex still
  // held by this thread.
  run_on_main([this, label = std::string(label), event = std::string(event), payload] {
    bridge_->deliver(label, event, payload);
  });
  return true;
}

void GtkShell::run_script(std::string_view label, const std::string& script) {
  WindowRecord* record = find_window(label);
  if (record == nullptr)
    return;
  // No callback is given, so the script's result and any error it throws are dropped.
  webkit_web_view_evaluate_javascript(record->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// The record belongs to windows_ and is freed when its window is destroyed. Look it up again in
// each task and do not keep the pointer across turns of the loop.
WindowRecord* GtkShell::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

GdkDisplay* GtkShell::display_of(std::string_view label) {
  WindowRecord* record = find_window(label);
  return record != nullptr ? gtk_widget_get_display(record->window) : gdk_display_get_default();
}

// Builds a window from the inside out: the content manager with the bridge script, the web view,
// then the GTK window around it. It is registered and loaded only once all of that has worked, and
// the error text reaches the caller otherwise.
std::expected<void, std::string> GtkShell::create(const config::WindowSettings& settings) {
  if (windows_.contains(settings.label))
    return std::unexpected("a window with the label `" + settings.label + "` already exists");

  auto record = std::make_unique<WindowRecord>();
  record->shell = this;
  record->label = settings.label;

  record->content = glib::adopt(webkit_user_content_manager_new());
  std::string script = bridge_->page_script(settings.label);
  // Injected at document start, so the bridge is there before the page's own scripts run, and in
  // the top frame only, so embedded frames do not get it.
  UserScript user_script(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(record->content.get(), user_script.get());
  // No widget exists yet, so on failure dropping the record is clean-up enough; later failures
  // have to go through discard.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          record->content.get(), kMessageHandler, nullptr))
    return std::unexpected(std::string("the page bridge could not be registered"));
  g_signal_connect(record->content.get(), "script-message-with-reply-received::tarnwick",
                   G_CALLBACK(on_script_message), record.get());

  // These properties can be set only while the view is being constructed, hence g_object_new. The
  // new view is a floating object that the window takes over when it is added below.
  record->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
      record->content.get(), "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  WebKitSettings* view_settings = webkit_web_view_get_settings(record->view);
  webkit_settings_set_enable_developer_extras(view_settings, context_.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
  webkit_settings_set_enable_javascript(view_settings, !settings.javascript_disabled);
  g_signal_connect(record->view, "decide-policy", G_CALLBACK(on_decide_policy), record.get());
  g_signal_connect(record->view, "create", G_CALLBACK(on_create), record.get());
  g_signal_connect(record->view, "close", G_CALLBACK(on_view_close), record.get());
  g_signal_connect(record->view, "load-changed", G_CALLBACK(on_load_changed), record.get());
  g_signal_connect(record->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   record.get());

  record->window = gtk_application_window_new(app_.get());
  GtkWindow* window = GTK_WINDOW(record->window);
  g_object_set_data(G_OBJECT(record->window), kRecordKey, record.get());
  gtk_window_set_title(window, settings.title.c_str());
  if (icon_ != nullptr)
    gtk_window_set_icon(window, icon_.get());
  gtk_window_set_default_size(window, static_cast<int>(settings.width),
                              static_cast<int>(settings.height));
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_deletable(window, settings.closable);
  gtk_window_set_keep_above(window, settings.always_on_top);
  gtk_window_set_keep_below(window, settings.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
  if (settings.center)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (settings.maximized)
    gtk_window_maximize(window);
  if (settings.fullscreen)
    gtk_window_fullscreen(window);
  gtk_container_add(GTK_CONTAINER(record->window), GTK_WIDGET(record->view));

  g_signal_connect(record->window, "delete-event", G_CALLBACK(on_delete_event), record.get());
  g_signal_connect(record->window, "focus-in-event", G_CALLBACK(on_focus_in), record.get());
  g_signal_connect(record->window, "focus-out-event", G_CALLBACK(on_focus_out), record.get());
  g_signal_connect(record->window, "destroy", G_CALLBACK(on_destroy), record.get());
  // Connected before the window can be shown, since showing it is what realizes it.
  g_signal_connect(record->window, "realize", G_CALLBACK(on_realize), record.get());

  // Every step that can fail comes before the window is registered: a window
  // that fails goes again unseen, never left registered, unloaded and unshown.
  if (settings.background_color) {
    if (auto painted = set_background(*record, *settings.background_color); !painted) {
      discard(*record);
      return painted;
    }
  }
  WindowRecord* raw = record.get();
  // The record moves into the map, so `raw` is used from here on. windows_ and labels_ must hold
  // the same labels; on_window_destroyed removes this one from both.
  windows_.emplace(settings.label, std::move(record));
  {
    std::lock_guard lock(labels_mutex_);
    labels_.push_back(settings.label);
  }
  // Loading comes after registration, so that whatever the load sets off can already find the
  // window by its label.
  webkit_web_view_load_uri(raw->view, page_address(settings.url).c_str());
  if (settings.visible)
    gtk_widget_show_all(raw->window);
  // Presenting would also show a hidden window, so focus is honoured only for one that is meant to
  // be visible.
  if (settings.focus && settings.visible)
    gtk_window_present(window);
  return {};
}

// The colour goes first: if it is refused, the theme and its record stay as they were.
std::expected<void, std::string> GtkShell::set_chrome(std::string_view label, config::Rgba colour,
                                                      bool dark) {
  WindowRecord* record = find_window(label);
  if (record == nullptr)
    return std::unexpected("window " + std::string(label) + " not found");
  if (auto painted = set_background(*record, colour); !painted)
    return painted;
  // Remembered for on_realize, because the call below does nothing for a window that is not
  // realized yet.
  record->dark = dark;
  set_theme_variant(record->window, dark);
  return {};
}

std::expected<void, std::string> GtkShell::set_background(WindowRecord& record,
                                                          config::Rgba colour) {
  // The provider is attached once and reloaded for each later colour, so old rules do not pile up
  // on the window.
  if (record.css == nullptr) {
    record.css = glib::adopt(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(record.window),
                                   GTK_STYLE_PROVIDER(record.css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // The longest text for byte-sized channels, with 255 three times, is 46 characters plus the
  // final null, so 96 leaves ample room.
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgb(%u,%u,%u); }", colour.red,
                colour.green, colour.blue);
  glib::Error error;
  if (!gtk_css_provider_load_from_data(record.css.get(), css, -1, error.out()))
    return std::unexpected(error.message("the window colour was refused"));

  // WebKit takes channels from 0 to 1, so 51 becomes 51 / 255 = 0.2. The colour is always opaque.
  // The view covers the window and needs the colour itself, or its default would show until the
  // page paints.
  GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
  webkit_web_view_set_background_color(record.view, &rgba);
  return {};
}

// Only asks: the request passes through on_delete_event, whose handler may refuse it. True means
// that the window was found, not that it closed.
bool GtkShell::close(std::string_view label) {
  WindowRecord* record = find_window(label);
  if (record == nullptr)
    return false;
  gtk_window_close(GTK_WINDOW(record->window));
  return true;
}

// Skips the close request, so no handler can prevent it. on_destroy runs inside the GTK call, and
// `record` is dangling once that returns.
bool GtkShell::destroy(std::string_view label) {
  WindowRecord* record = find_window(label);
  if (record == nullptr)
    return false;
  gtk_widget_destroy(record->window);
  return true;
}

void GtkShell::on_window_event(WindowRecord& record, WindowEvent::Kind kind, bool* prevent_close) {
  // Done before the handler check, so a lost page's objects are let go even when nobody listens to
  // window events.
  if (kind == WindowEvent::Kind::page_lost)
    objects_->page_gone(record);  // the objects of the page before
  if (!handlers_.window_event)
    return;
  WindowEvent event{kind, record.label, false};
  handlers_.window_event(*this, states_, event);
  // The handler's wish is read back from the event. Callers that pass null report something that
  // cannot be prevented.
  if (prevent_close != nullptr)
    *prevent_close = event.prevent_close;
}

// Takes a window out of the shell's books. The handler is called while the label is still
// registered; the record is freed last, because the steps before it still use it.
void GtkShell::on_window_destroyed(WindowRecord& record) {
  // A copy, because the record that holds the label is erased at the end.
  std::string label = record.label;
  objects_->page_gone(record);
  bridge_->page_gone(label);
  if (handlers_.window_event) {
    WindowEvent event{WindowEvent::Kind::destroyed, label, false};
    handlers_.window_event(*this, states_, event);
  }
  {
    std::lock_guard lock(labels_mutex_);
    std::erase(labels_, label);
  }
  // The view and its content manager may outlive this signal, and their handlers point at the
  // record about to be freed.
  g_signal_handlers_disconnect_by_data(record.view, &record);
  g_signal_handlers_disconnect_by_data(record.content.get(), &record);
  windows_.erase(label);
}

void GtkShell::present_window(std::string_view label) {
  run_on_main([this, label = std::string(label)] {
    if (WindowRecord* record = find_window(label))
      gtk_window_present(GTK_WINDOW(record->window));
  });
}

// From the loop, never at once: the guard may ask for this from inside a
// WebKit signal handler (a page that crashed or reloaded) that still uses the
// view when the handler returns.
void GtkShell::destroy_window(std::string_view label) {
  glib::run_from_loop([this, label = std::string(label)] { destroy(label); });
}

// Asks the terminate handler whether to stop. `now` quits here, `cancel` leaves everything
// running, and `later` leaves the round open until reply_to_terminate closes it. Without a handler
// the answer is `now`.
void GtkShell::request_terminate(TerminateCause cause) {
  if (terminate_pending_)
    return;  // a quit round is open; its answer is still to come
  TerminateReply answer =
      handlers_.terminate ? handlers_.terminate(*this, states_, cause) : TerminateReply::now;
  switch (answer) {
    case TerminateReply::now:
      // run hands this flag to its caller, which is how a restart differs from a plain quit.
      restart_ = cause == TerminateCause::restart;
      quit_now();
      break;
    case TerminateReply::cancel:
      break;
    case TerminateReply::later:
      terminate_pending_ = true;
      pending_cause_ = cause;
      // Holds off a logout while the round is open. A cookie of 0 means the desktop granted no
      // inhibitor, so there is none to give back later.
      inhibit_cookie_ = gtk_application_inhibit(app_.get(), nullptr, GTK_APPLICATION_INHIBIT_LOGOUT,
                                                "Saving open notes");
      break;
  }
}

// Closes the round that a `later` answer opened. A reply with no round open, such as a second one,
// is ignored; a refusal clears the way for the next request to ask afresh.
void GtkShell::reply_to_terminate(bool proceed) {
  glib::run_from_loop([this, proceed] {
    if (!terminate_pending_)
      return;
    terminate_pending_ = false;
    if (inhibit_cookie_ != 0) {
      gtk_application_uninhibit(app_.get(), inhibit_cookie_);
      inhibit_cookie_ = 0;
    }
    if (proceed) {
      // The cause was stored when the round opened, since the reply itself does not carry it.
      restart_ = pending_cause_ == TerminateCause::restart;
      quit_now();
    }
  });
}

void GtkShell::quit_now() {
  dialogs_.close_all();  // their waiting threads must not outlive the loop
  // The widgets are collected first, because each destroy erases its record from windows_ through
  // on_window_destroyed and would break a loop over the map.
  std::vector<GtkWidget*> open;
  for (auto& [_, record] : windows_)
    open.push_back(record->window);
  // Destroying sends no close request, so a window cannot veto the quit at this point, but each
  // one still reports its destroyed event.
  for (GtkWidget* window : open)
    gtk_widget_destroy(window);
  g_application_quit(G_APPLICATION(app_.get()));
}

void GtkShell::request_restart() {
  glib::run_from_loop([this] { request_terminate(TerminateCause::restart); });
}

// Each reply goes back to the page as text, in the reply's error message:
// the one way to answer that makes no script value in this process. A reply
// value would have to belong to the script context the engine keeps for page
// messages, which it releases after a quiet spell and makes anew for the
// next message; no other context's values may be handed to it (values of
// another context, or of a released one, corrupted the engine's heap — on a
// page reload or a reply after a long wait — and the program died). The page
// script reads the envelope from the refusal (frontend/injected/bridge.js).
void GtkShell::on_message(WindowRecord& record, JSCValue* message,
                          WebKitScriptMessageReply* reply) {
  // Shared, because the callback below holds it until the answer is sent and may be copied on the
  // way.
  auto target = std::make_shared<ReplyTarget>(reply);
  bridge::PageMessage page_message;
  // The label and the address come from the record and the view, not from the message, so a page
  // cannot speak as another window.
  page_message.window = record.label;
  if (const char* uri = webkit_web_view_get_uri(record.view))
    page_message.page_url = uri;
  // A message that is not a string leaves the text as it was, yet still goes to the bridge, so
  // that the bridge decides on the answer.
  if (jsc_value_is_string(message)) {
    glib::Text text(jsc_value_to_string(message));
    page_message.text = text.get();
  }
  bridge_->handle(std::move(page_message), [target](std::string envelope) {
    webkit_script_message_reply_return_error_message(target->reply.get(), envelope.c_str());
  });
}

}  // namespace tarnwick::platform::gtk
