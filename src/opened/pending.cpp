// The queue of files handed over by the desktop, and the hand-over itself.
#include "tarnwick/opened/opened.h"

namespace tarnwick::opened {

// Passes files from the desktop to the pages: on_files_opened filters the URLs and queues the
// paths, and the "opened_pending" command later drains the queue through take(), with a mutex
// guarding both ends.
void PendingOpens::push(const std::vector<std::filesystem::path>& paths) {
  std::lock_guard lock(mutex_);
  paths_.insert(paths_.end(), paths.begin(), paths.end());
}

std::vector<std::filesystem::path> PendingOpens::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(paths_, {});
}

void on_files_opened(platform::App& app, PendingOpens& pending,
                     const std::vector<std::string>& urls) {
  std::vector<std::filesystem::path> kept;
  for (const auto& url : urls) {
    auto path = path_from_file_url(url);
    if (path && is_markdown_path(*path))
      kept.push_back(std::move(*path));
  }
  if (kept.empty())
    return;
  pending.push(kept);
  // Sent after the push, so a page that reacts at once finds the files queued.
  app.emit("reader:opened", nullptr);
  app.present_window("main");
}

}  // namespace tarnwick::opened
