// Watching vaults: one tree watcher per vault, the filter that turns its
// reports into vault-relative paths, and the quiet-period threads.
#include "tarnwick/watch/vault_watchers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tarnwick/fs/path_text.h"

namespace tarnwick::watch {
namespace {

constexpr std::string_view kTemporarySuffix = ".tarnwick-tmp";

// What one vault's watcher needs on its thread and its quiet-period threads.
struct VaultContext {
  platform::App* app;
  std::string vault;
  std::filesystem::path root;  // as the registry gave it
  std::shared_ptr<fs::RecentWrites> recent;
  std::shared_ptr<Burst> burst;
  std::shared_ptr<Clock> clock;
  std::chrono::milliseconds quiet;
  std::atomic<bool> limit_told{false};
};

// The vault-relative path of a reported change, or nullopt when it is left out.
std::optional<std::string> accepted_path(const VaultContext& context,
                                         const std::filesystem::path& path) {
  const auto components = fs::components_below(context.root, path);
  if (!components || components->empty())
    return std::nullopt;  // outside the root, or the root itself
  for (const auto& component : *components)
    if (component.starts_with('.'))
      return std::nullopt;  // hidden, or inside a hidden folder
  const auto& name = components->back();
  if (name.size() >= kTemporarySuffix.size() && name.ends_with(kTemporarySuffix))
    return std::nullopt;
  // The echo of the application's own write, while the file is still as that
  // write left it.
  if (context.recent->is_recent(path) &&
      context.recent->is_own_change(path, fs::FileStamp::of(path)))
    return std::nullopt;
  return fs::join_lossy(*components);
}

}  // namespace

json::Json VaultChanged::to_json() const {
  json::Json out = json::Json::object();
  out["vault"] = vault;
  out["paths"] = paths;
  return out;
}

VaultWatchers::VaultWatchers(WatchSettings settings) : settings_(std::move(settings)) {}

VaultWatchers::~VaultWatchers() {
  {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  std::unique_lock lock(quiet_threads_->mutex);
  quiet_threads_->idle.wait(lock, [&] { return quiet_threads_->running == 0; });
}

bool VaultWatchers::watching(std::string_view vault) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(std::string(vault));
}

namespace {

void start_quiet_period(const std::shared_ptr<VaultContext>& context,
                        const std::shared_ptr<VaultWatchers::QuietThreads>& threads) {
  {
    std::lock_guard lock(threads->mutex);
    ++threads->running;
  }
  try {
    std::thread([context, threads] {
      wait_out_quiet_period(
          *context->clock, *context->burst, context->quiet, [&](std::vector<std::string> paths) {
            context->app->emit("vault:changed",
                               VaultChanged{context->vault, std::move(paths)}.to_json());
          });
      std::lock_guard lock(threads->mutex);
      --threads->running;
      threads->idle.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "Tarnwick: cannot start the quiet-period thread: %s\n", error.what());
    std::abort();
  }
}

}  // namespace

std::expected<void, fs::FsError> watch_vault(const std::string& vault, platform::App& app,
                                             const vault::VaultRegistry& registry,
                                             VaultWatchers& watchers, fs::RecentWrites& recent) {
  auto root = registry.root(vault);
  if (!root)
    return std::unexpected(std::move(root.error()));

  std::lock_guard lock(watchers.mutex_);
  if (auto existing = watchers.entries_.find(vault); existing != watchers.entries_.end()) {
    ++existing->second.holders;
    return {};
  }

  const auto& settings = watchers.settings_;
  auto context = std::make_shared<VaultContext>();
  context->app = &app;
  context->vault = vault;
  context->root = *root;
  context->recent = recent.shared_from_this();
  context->burst = std::make_shared<Burst>(settings.clock->now());
  context->clock = settings.clock;
  context->quiet = settings.quiet;

  auto system = settings.open_system();
  if (!system)
    return std::unexpected(fs::FsError::io(system.error().message));
  TreeWatchOptions options;
  options.skip_folder = [](std::string_view name) { return name.starts_with('.'); };
  auto handler = [context, threads = watchers.quiet_threads_](const Delivery& delivery) {
    if (const auto* error = std::get_if<WatchError>(&delivery)) {
      // Other errors leave the watcher as it is; the limit is worth a line,
      // since changes in the folders it left out are not seen.
      if (error->kind == WatchError::Kind::limit && !context->limit_told.exchange(true))
        std::fprintf(stderr, "Tarnwick: %s\n", error->message.c_str());
      return;
    }
    std::vector<std::string> kept;
    for (const auto& path : std::get<Change>(delivery).paths)
      if (auto relative = accepted_path(*context, path))
        kept.push_back(std::move(*relative));
    if (kept.empty())
      return;
    if (context->burst->add(kept, context->clock->now()))
      start_quiet_period(context, threads);
  };
  auto watcher = TreeWatcher::create(std::move(handler), std::move(options), std::move(*system));
  if (!watcher)
    return std::unexpected(fs::FsError::io(watcher.error().message));
  if (auto started = (*watcher)->watch(*root); !started)
    return std::unexpected(fs::FsError::io(started.error().message));
  watchers.entries_.emplace(vault, VaultWatchers::Entry{std::move(*watcher), 1});
  return {};
}

std::expected<void, fs::FsError> unwatch_vault(const std::string& vault, VaultWatchers& watchers) {
  std::lock_guard lock(watchers.mutex_);
  auto found = watchers.entries_.find(vault);
  if (found != watchers.entries_.end() && --found->second.holders <= 0)
    watchers.entries_.erase(found);  // stops the watcher, lock held
  return {};
}

}  // namespace tarnwick::watch
