// The headless shell's application handle, reply capture and dispatch.
#include "tarnwick/testing/headless_shell.h"

#include <stdlib.h>

#include <algorithm>
#include <system_error>

#include "tarnwick/platform/app_dirs.h"
#include "tarnwick/shell/registration.h"

namespace tarnwick::testing {

std::optional<std::string> FakeClipboard::file_uri_list() {
  std::lock_guard lock(mutex_);
  return uri_list_;
}

void FakeClipboard::hold_uri_list(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  uri_list_ = std::move(text);
}

// One window, "main", is open from the start, so events can be sent to it without open_window.
HeadlessApp::HeadlessApp(Dirs dirs) : dirs_(std::move(dirs)), windows_{"main"} {}

std::vector<std::string> HeadlessApp::window_labels() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

bool HeadlessApp::emit(std::string_view event, const Json& payload) {
  // The label "*" skips the window check in emit_to, so a broadcast is recorded and answers true
  // even with no window open.
  return emit_to("*", event, payload);
}

bool HeadlessApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  Event recorded{std::string(label), std::string(event), payload};
  // The listener is copied under the lock and called after it is released. It may then call
  // events(), emit or on_event itself; with the lock held, that would deadlock on the
  // non-recursive mutex.
  std::function<void(const Event&)> listener;
  {
    std::lock_guard lock(mutex_);
    // An event for a window that is not open is neither recorded nor passed to the listener.
    if (label != "*" && std::find(windows_.begin(), windows_.end(), label) == windows_.end())
      return false;
    events_.push_back(recorded);
    listener = listener_;
  }
  if (listener)
    listener(recorded);
  return true;
}

void HeadlessApp::present_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  // A label with no open window is ignored; presenting an open one twice gives two entries.
  if (std::find(windows_.begin(), windows_.end(), label) != windows_.end())
    presented_.emplace_back(label);
}

std::vector<std::string> HeadlessApp::presented() const {
  std::lock_guard lock(mutex_);
  return presented_;
}

void HeadlessApp::destroy_window(std::string_view label) {
  close_window(label);
}

void HeadlessApp::reply_to_terminate(bool proceed) {
  std::lock_guard lock(mutex_);
  terminate_replies_.push_back(proceed);
}

std::vector<bool> HeadlessApp::terminate_replies() const {
  std::lock_guard lock(mutex_);
  return terminate_replies_;
}

std::expected<void, std::string> HeadlessApp::install_menu(const platform::MenuBar& bar) {
  std::lock_guard lock(mutex_);
  menu_ = bar;
  return {};
}

std::optional<platform::MenuBar> HeadlessApp::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

platform::Desktop& HeadlessApp::desktop() {
  // A desktop set by the test takes the place of the fake; setting a null pointer brings the fake
  // back. Replacing it destroys the previous one, so references handed out before must no longer
  // be used.
  if (desktop_)
    return *desktop_;
  return fake_desktop_;
}

void HeadlessApp::use_desktop(std::unique_ptr<platform::Desktop> desktop) {
  desktop_ = std::move(desktop);
}

void HeadlessApp::open_window(std::string label) {
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(label));
}

void HeadlessApp::close_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Removes every entry with this label, as open_window does not check for duplicates.
  std::erase(windows_, std::string(label));
}

void HeadlessApp::on_event(std::function<void(const Event&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

std::vector<Event> HeadlessApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::expected<void, std::string> HeadlessWindows::create(const config::WindowSettings& settings) {
  // A failure set by the test serves for one call: its text is taken, the next create succeeds,
  // and the failed one leaves no window and no entry in created_.
  if (create_failure_) {
    std::string text = std::move(*create_failure_);
    // The reset is needed because an optional still holds a value after its content is moved out.
    create_failure_.reset();
    return std::unexpected(std::move(text));
  }
  created_.push_back(settings);
  app_.open_window(settings.label);
  return {};
}

std::expected<void, std::string> HeadlessWindows::set_chrome(std::string_view label,
                                                             config::Rgba colour, bool dark) {
  // Comes before the label check, so the scripted failure is reported even for an unknown window,
  // and is used up by it.
  if (chrome_failure_) {
    std::string text = std::move(*chrome_failure_);
    chrome_failure_.reset();
    return std::unexpected(std::move(text));
  }
  auto labels = app_.window_labels();
  if (std::find(labels.begin(), labels.end(), label) == labels.end())
    return std::unexpected("window " + std::string(label) + " not found");
  // A later call for the same label replaces the entry. Closing the window does not remove it, so
  // chrome() still answers afterwards.
  chrome_[std::string(label)] = FakeChrome{colour, dark};
  return {};
}

bool HeadlessWindows::close(std::string_view label) {
  // There is no close request to refuse here, so closing and destroying are the same.
  return destroy(label);
}

bool HeadlessWindows::destroy(std::string_view label) {
  // Works on a copy of the labels: window_labels releases the app's lock on return, and
  // close_window takes it again.
  auto labels = app_.window_labels();
  if (std::find(labels.begin(), labels.end(), label) == labels.end())
    return false;
  app_.close_window(label);
  return true;
}

std::optional<FakeChrome> HeadlessWindows::chrome(std::string_view label) const {
  auto it = chrome_.find(label);
  if (it == chrome_.end())
    return std::nullopt;
  return it->second;
}

std::optional<Reply> PendingReply::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(slot_->mutex);
  // The predicate is tested before sleeping, so a reply that came before the wait is found at
  // once, and a spurious wake-up goes back to waiting for the rest of the timeout.
  if (!slot_->ready.wait_for(lock, timeout, [&] { return slot_->reply.has_value(); }))
    return std::nullopt;
  // Copied, not moved out, so a second wait gets the same reply.
  return slot_->reply;
}

bool PendingReply::arrived() const {
  std::lock_guard lock(slot_->mutex);
  return slot_->reply.has_value();
}

std::string not_found_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

HeadlessShell::Options HeadlessShell::options_from_environment() {
  const auto dirs = platform::app_dirs_from_environment();
  // Folders the environment does not give are filled in later by with_scratch_folders.
  return {{dirs.data, dirs.cache, dirs.log}};
}

HeadlessShell::Options HeadlessShell::with_scratch_folders(Options options,
                                                           std::filesystem::path& scratch) {
  // A missing log folder alone does not call for a scratch folder and stays unset.
  if (options.dirs.data && options.dirs.cache)
    return options;
  // mkdtemp replaces the six X characters in place, so it needs a writable string; afterwards
  // pattern holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-headless-XXXXXX");
  // On failure the options go back unchanged and scratch stays empty, so the destructor has
  // nothing to remove.
  if (::mkdtemp(pattern.data()) == nullptr)
    return options;
  scratch = pattern;
  // Fills in just what is missing: with data given and cache not, the cache alone lands in the
  // scratch folder and the caller's data folder survives the shell.
  if (!options.dirs.data)
    options.dirs.data = scratch / "data";
  if (!options.dirs.cache)
    options.dirs.cache = scratch / "cache";
  return options;
}

// The first initialiser also writes scratch_, so scratch_ must be declared before app_. Members
// are initialised in declaration order whatever this list says, and for the same reason pool_ must
// come before table_, which takes a reference to it.
HeadlessShell::HeadlessShell(Options options)
    : app_(with_scratch_folders(std::move(options), scratch_).dirs),
      pool_(std::make_unique<tasks::TaskPool>(options.workers)),
      table_(std::make_unique<command::CommandTable>(states_, app_, *pool_)) {}

HeadlessShell::~HeadlessShell() {
  // Tasks still running use the table and the state: finish them first.
  pool_.reset();
  table_.reset();
  // Set just when the shell made the folder itself, so folders named by the caller are not
  // deleted.
  if (!scratch_.empty()) {
    std::error_code ignored;
    // The error_code form reports a failure without throwing, which would end the program in a
    // destructor.
    std::filesystem::remove_all(scratch_, ignored);
  }
}

std::expected<std::unique_ptr<HeadlessShell>, std::string> HeadlessShell::start(Options options) {
  std::unique_ptr<HeadlessShell> shell(new HeadlessShell(std::move(options)));
  // State is registered before the commands that may use it. On failure the unique_ptr destroys
  // the half-built shell, which also removes its scratch folder.
  if (auto registered = shell::register_managed_state(shell->app_, shell->states_); !registered)
    return std::unexpected(registered.error());
  shell::register_commands(*shell->table_);
  return shell;
}

PendingReply HeadlessShell::send(std::string_view name, command::Payload payload,
                                 std::string window) {
  PendingReply pending;
  // The reply callback keeps its own copy of slot_, the slot that the returned PendingReply waits
  // on.
  auto slot = pending.slot_;
  command::Invocation invocation{std::string(name), std::move(payload), std::move(window),
                                 command::ReplyHandle([slot](bool ok, Json value) {
                                   // Setting the reply under the lock that wait() uses means a
                                   // waiter cannot test for it, miss it and then sleep through the
                                   // notification.
                                   std::lock_guard lock(slot->mutex);
                                   slot->reply = Reply{ok, std::move(value)};
                                   slot->ready.notify_all();
                                 })};
  // A command that is not in the table still gets a reply, written here. No notification is
  // needed, as the PendingReply has not been returned and nobody can be waiting on it.
  if (!table_->dispatch(std::move(invocation))) {
    std::lock_guard lock(slot->mutex);
    slot->reply = Reply{false, Json(not_found_text(name))};
  }
  return pending;
}

Reply HeadlessShell::invoke(std::string_view name, Json args, std::string window) {
  auto reply = send(name, std::move(args), std::move(window)).wait();
  // A timeout becomes a failed reply too, so callers check one flag and tell the cases apart by
  // text: "no reply from command x" here, "command x not found" from send.
  if (!reply)
    return {false, Json("no reply from command " + std::string(name))};
  return *reply;
}

}  // namespace tarnwick::testing
