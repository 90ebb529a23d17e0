// Benchmark of the vault watcher on a vault of 20,000 notes in 2,000 folders:
// the start-up time and memory of a watch, and the time from an outside write
// to the watcher's report and to "vault:changed". Each figure is printed next
// to its peer: a bare walk that only adds one inotify watch per folder, and
// the raw inotify notification of the same write.
//
//   watch_bench [folders] [notes-per-folder] [writes]
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/vault/registry.h"
#include "tarnwick/watch/tree_watcher.h"
#include "tarnwick/watch/vault_watchers.h"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// 10 folders per top folder, each with `notes` notes.
void make_vault(const std::filesystem::path& root, int folders, int notes) {
  for (int f = 0; f < folders; ++f) {
    auto folder = root / ("top-" + std::to_string(f / 10)) / ("folder-" + std::to_string(f));
    std::filesystem::create_directories(folder);
    for (int n = 0; n < notes; ++n)
      write_file(folder / ("note-" + std::to_string(n) + ".md"), "# Note\n\nSome text.\n");
  }
}

// The peer of start-up: one inotify watch per folder and nothing else.
double bare_walk_ms(const std::filesystem::path& root, std::size_t& watches) {
  const auto start = Clock::now();
  int fd = inotify_init1(IN_CLOEXEC);
  watches = 0;
  inotify_add_watch(fd, root.c_str(), IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVE);
  ++watches;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory()) {
      inotify_add_watch(fd, entry.path().c_str(), IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVE);
      ++watches;
    }
  }
  const double elapsed = ms_since(start);
  close(fd);
  return elapsed;
}

// The peer of latency: a raw inotify watch on the note's folder.
double raw_latency_ms(const std::filesystem::path& note) {
  int fd = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(fd, note.parent_path().c_str(), IN_MODIFY | IN_CREATE);
  const auto start = Clock::now();
  write_file(note, "raw " + std::to_string(start.time_since_epoch().count()));
  alignas(inotify_event) char buffer[4096];
  [[maybe_unused]] auto got = read(fd, buffer, sizeof buffer);
  const double elapsed = ms_since(start);
  close(fd);
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int folders = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int notes = argc > 2 ? std::atoi(argv[2]) : 10;
  const int writes = argc > 3 ? std::atoi(argv[3]) : 10;

  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarnwick-watch-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    return 1;
  const std::filesystem::path home = pattern;
  const auto root = home / "vault";
  make_vault(root, folders, notes);
  std::printf("vault: %d notes in %d folders\n", folders * notes, folders);

  // Start-up and memory of the tree watcher itself.
  std::size_t bare_watches = 0;
  const double bare_ms = bare_walk_ms(root, bare_watches);
  std::mutex mutex;
  std::condition_variable delivered;
  Clock::time_point delivered_at{};
  const long before_kib = resident_kib();
  auto start = Clock::now();
  auto watcher = watch::TreeWatcher::create([&](const watch::Delivery&) {
                   std::lock_guard lock(mutex);
                   delivered_at = Clock::now();
                   delivered.notify_all();
                 }).value();
  if (auto watched = watcher->watch(root); !watched) {
    std::fprintf(stderr, "%s\n", watched.error().message.c_str());
    return 1;
  }
  const double start_ms = ms_since(start);
  const long after_kib = resident_kib();
  std::printf(
      "start-up: tree watcher %.1f ms for %zu folders | bare inotify walk %.1f ms for %zu\n",
      start_ms, watcher->watched_folders(), bare_ms, bare_watches);
  std::printf("memory: tree watcher +%ld KiB resident (plus ~1 KiB of kernel memory per watch)\n",
              after_kib - before_kib);

  // Latency: outside write -> tree watcher delivery, next to raw inotify.
  std::vector<double> engine, raw;
  for (int i = 0; i < writes; ++i) {
    const auto note = root / "top-3" / "folder-35" / "note-1.md";
    std::unique_lock lock(mutex);
    delivered_at = {};
    const auto written = Clock::now();
    write_file(note, "edit " + std::to_string(i));
    delivered.wait(lock, [&] { return delivered_at != Clock::time_point{}; });
    engine.push_back(std::chrono::duration<double, std::milli>(delivered_at - written).count());
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    raw.push_back(raw_latency_ms(root / "top-4" / "folder-44" / "note-2.md"));
  }
  watcher.reset();
  std::printf("write -> report (median of %d): tree watcher %.3f ms | raw inotify %.3f ms\n",
              writes, median(engine), median(raw));

  // The whole road: outside write -> "vault:changed", quiet period included.
  testing::HeadlessShell::Options options;
  options.dirs = {home / "data", home / "cache", home / "log"};
  auto shell = testing::HeadlessShell::start(options).value();
  auto id = shell->states().get<vault::VaultRegistry>()->register_root(root).value().id;
  Clock::time_point event_at{};
  shell->app().on_event([&](const testing::Event& event) {
    if (event.name != "vault:changed")
      return;
    std::lock_guard lock(mutex);
    event_at = Clock::now();
    delivered.notify_all();
  });
  start = Clock::now();
  if (!shell->invoke("watch_vault", {{"vault", id}}).ok)
    return 1;
  std::printf("start-up: watch_vault %.1f ms\n", ms_since(start));
  std::vector<double> events;
  for (int i = 0; i < writes; ++i) {
    std::unique_lock lock(mutex);
    event_at = {};
    const auto written = Clock::now();
    write_file(root / "top-7" / "folder-77" / "note-3.md", "edit " + std::to_string(i));
    delivered.wait(lock, [&] { return event_at != Clock::time_point{}; });
    events.push_back(std::chrono::duration<double, std::milli>(event_at - written).count());
  }
  std::printf(
      "write -> vault:changed (median of %d): %.1f ms | quiet period 400 ms, bound 800 ms\n",
      writes, median(events));
  shell.reset();
  std::filesystem::remove_all(home);
  return 0;
}
