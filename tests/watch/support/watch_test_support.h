// Helpers for the watcher tests: files written the way other
// programs write them, waiting with generous limits, and a notification seam
// over the real inotify that can lose events, overflow and run out of watches.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tarnwick/watch/notify_system.h"

namespace tarnwick::watch::testing {

// Creates or truncates the file and writes the text, making missing folders.
void write_file(const std::filesystem::path& path, const std::string& text);

// Polls `done` until it holds or `limit` passes; the limit is generous on
// purpose (a loaded CI machine), a passing test never waits for it.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(15));

// The real inotify, with faults on request.
class FaultyNotifySystem final : public NotifySystem {
 public:
  struct Controls {
    std::atomic<int> watch_budget{-1};  // add_watch calls left before ENOSPC; -1: no limit
    std::atomic<bool> losing{false};    // notifications read are thrown away
    std::atomic<bool> overflow{false};  // the next wait answers a queue overflow
  };
  explicit FaultyNotifySystem(std::shared_ptr<Controls> controls);

  std::expected<int, int> add_watch(const std::filesystem::path& folder) override;
  void remove_watch(int watch) override;
  std::expected<std::vector<RawEvent>, int> wait(int timeout_ms) override;
  void interrupt() override;
  std::expected<std::vector<ListedEntry>, int> list(const std::filesystem::path& folder) override;
  std::optional<EntryState> status(const std::filesystem::path& path) override;

 private:
  std::unique_ptr<NotifySystem> real_;
  std::shared_ptr<Controls> controls_;
};

}  // namespace tarnwick::watch::testing
