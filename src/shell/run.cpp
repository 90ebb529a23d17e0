// Start-up: the context thread, the window shell and the setup step.
#include "tarnwick/shell/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "tarnwick/config/app_configuration.h"
#include "tarnwick/config/command_authority.h"
#include "tarnwick/exit_guard/exit_guard.h"
#include "tarnwick/key_store/key_store.h"
#include "tarnwick/menu/menu.h"
#include "tarnwick/opened/opened.h"
#include "tarnwick/platform/app_dirs.h"
#include "tarnwick/platform/gtk/window_shell.h"
#include "tarnwick/shell/registration.h"
#include "tarnwick/updater/updater.h"

namespace tarnwick::shell {
namespace {

// Takes the process from building its context to its end. run() fills a set of handlers, has
// create_context build the ShellContext on a thread with a stack of 8 * 1024 * 1024 = 8388608
// bytes, and gives both to run_window_shell. The handlers meet only in the ManagedState: setup
// fills it, while the window, terminate and file handlers look objects up there and check for
// null. Once the window shell returns, the process dies with a message, replaces itself for a
// restart or exits with the returned status.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Development builds (TARNWICK_DEVELOPER_TOOLS) let the page open the web
// inspector; releases never do.
constexpr bool kDeveloperTools = TARNWICK_DEVELOPER_TOOLS != 0;

// _Exit runs no static destructors or atexit handlers and need not flush streams, hence the
// explicit flush before it.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "Tarnwick: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kFatalStatus);
}

// What the context thread is given and hands back.
struct ContextJob {
  assets::FrontendAssets assets;
  // Stays empty unless build_context succeeds; create_context takes an empty value as failure and
  // reports the text in `failure`.
  std::optional<platform::gtk::ShellContext> context;
  std::string failure;
};

// Thread entry point. `data` points to the ContextJob on create_context's stack, and the outcome
// travels back through it, so the return value is always null.
void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "tw-context");
  // An exception that left a thread's start function would end the process through std::terminate,
  // so its text is kept in the job instead.
  try {
    platform::gtk::ShellContext context{&config::app_configuration(),
                                        &config::package_details(),
                                        config::CommandAuthority{},
                                        job->assets,
                                        config::default_window_icon(),
                                        config::kIconSize,
                                        kDeveloperTools};
    // Both must be empty to be refused: a record with an identifier but no windows passes.
    if (context.configuration->windows.empty() && context.configuration->identifier.empty())
      throw std::runtime_error("the configuration record is empty");
    job->context = std::move(context);
  } catch (const std::exception& error) {
    job->failure = error.what();
  }
  return nullptr;
}

platform::gtk::ShellContext create_context(assets::FrontendAssets assets) {
  ContextJob job{assets, std::nullopt, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  // pthread_create returns the error number itself and does not set errno, so strerror is given
  // `started`.
  int started = pthread_create(&thread, &attributes, build_context, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0)
    die("cannot start the 8 MiB context thread: " + std::string(std::strerror(started)));
  // The join must come before `job` is read or goes out of scope, because the thread writes to it
  // until it ends.
  pthread_join(thread, nullptr);
  if (!job.context)
    die("the generated context failed during creation: " + job.failure);
  return std::move(*job.context);
}

}  // namespace

void run(assets::FrontendAssets assets, int argc, char** argv) {
  using platform::WindowEvent;
  platform::gtk::ShellHandlers handlers;
  handlers.menu_event = [](platform::App& app, std::optional<std::string_view> window,
                           std::string_view id) { menu::on_menu_event(app, window, id); };
  handlers.window_event = [](platform::App&, command::ManagedState& states, WindowEvent& event) {
    // Without a managed guard the event stays as it came, so the close is not vetoed here.
    auto* guard = states.get<exit_guard::ExitGuard>();
    if (guard == nullptr)
      return;
    switch (event.kind) {
      case WindowEvent::Kind::close_requested:
        // Always vetoed: the guard destroys the window once its page has saved.
        event.prevent_close = true;
        guard->on_close_request(event.label);
        break;
      case WindowEvent::Kind::destroyed:
        guard->on_window_destroyed(event.label);
        break;
      case WindowEvent::Kind::page_lost:
        guard->on_page_lost(event.label);
        break;
      default:
        break;
    }
  };
  handlers.terminate = [](platform::App&, command::ManagedState& states,
                          platform::gtk::TerminateCause cause) {
    using platform::gtk::TerminateReply;
    auto* guard = states.get<exit_guard::ExitGuard>();
    if (guard == nullptr)
      return TerminateReply::now;
    // Only a restart counts as an update; other causes are treated as quitting.
    const auto reason = cause == platform::gtk::TerminateCause::restart ? exit_guard::Reason::update
                                                                        : exit_guard::Reason::quit;
    switch (guard->on_terminate_request(reason)) {
      case exit_guard::TerminateAnswer::now:
        return TerminateReply::now;
      case exit_guard::TerminateAnswer::cancel:
        return TerminateReply::cancel;
      case exit_guard::TerminateAnswer::later:
        return TerminateReply::later;
    }
    // Reached only if the answer is none of the three enumerators.
    return TerminateReply::now;
  };
  handlers.setup = [](platform::App& app, command::ManagedState& states) {
    auto registered = register_managed_state(app, states);
    // Each step runs only if the one before succeeded, so the first error is what the shell gets
    // back.
    if (registered) {
      const auto& config = config::app_configuration();
      registered = add_updater_plugin(states, config.plugin_settings, config.version);
    }
    // The secret store's problems are reported and start-up goes on: the
    // store then answers "unavailable".
    if (registered)
      key_store::install_at_startup(stderr);
    return registered;
  };
  handlers.files_opened = [](platform::App& app, command::ManagedState& states,
                             const std::vector<std::string>& uris) {
    if (auto* pending = states.get<opened::PendingOpens>())
      opened::on_files_opened(app, *pending, uris);
  };
  handlers.commands = [](command::CommandTable& table) {
    register_commands(table);
    // Tests the same key as add_updater_plugin, so the commands and the plugin depend on one
    // setting.
    if (config::app_configuration().plugin_settings.contains("updater"))
      register_updater_plugin_commands(table);
  };

  platform::gtk::ShellContext context = create_context(assets);
  auto result = platform::gtk::run_window_shell(std::move(context), std::move(handlers),
                                                platform::app_dirs_from_environment(), argc, argv);
  if (!result)
    die(result.error().message);
  if (result->restart) {
    // A successful execv discards unwritten stdio buffers with the old process image, so all
    // output streams are flushed first.
    std::fflush(nullptr);
    // The executable's path, not "/proc/self/exe": after an installed update
    // that link still names the old, replaced file.
    const auto executable = updater::running_executable();
    // execv returns only on failure, so the die below is not reached after a successful restart.
    execv(executable ? executable->c_str() : "/proc/self/exe", argv);
    die("restarting failed: " + std::string(std::strerror(errno)));
  }
  std::exit(result->status);
}

}  // namespace tarnwick::shell
