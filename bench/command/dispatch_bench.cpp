// The cost of the command layer per call: a synchronous command dispatched
// and answered on the calling thread, and an asynchronous round trip through
// the task pool, each over 100,000 calls, next to a direct call of the same
// function as the baseline.
#include <chrono>
#include <cstdio>
#include <future>

#include "tarnwick/command/table.h"
#include "tarnwick/testing/headless_shell.h"

namespace {

using namespace tarnwick;
using command::Arg;
using json::Json;

// Times three loops over one small function and prints the mean cost of each, giving the two
// dispatched loops also as multiples of the direct one. Each loop serializes its result and adds
// the length to one shared sum, so the JSON cost is in all three figures and the work has a
// visible use. Both commands are registered before the loops dispatch them by name.
constexpr int kCalls = 100000;

std::string echo(const std::string& vault, const std::string& path) {
  return vault + "/" + path;
}

double nanoseconds_per_call(std::chrono::steady_clock::duration elapsed) {
  // Dividing by `kCalls` means the elapsed time must cover exactly that many calls: 50 ms becomes
  // 50,000,000 / 100,000 = 500 ns.
  return std::chrono::duration<double, std::nano>(elapsed).count() / kCalls;
}

}  // namespace

int main() {
  command::ManagedState states;
  testing::HeadlessApp app{{}};
  tasks::TaskPool pool;
  command::CommandTable table{states, app, pool};
  table.add_sync("fs_stat", echo, Arg<std::string>{"vault"}, Arg<std::string>{"path"});
  table.add_async_on_worker("git_status", echo, Arg<std::string>{"vault"},
                            Arg<std::string>{"path"});
  const Json args = {{"vault", "v"}, {"path", "notes/a.md"}};

  std::size_t sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    // A fresh copy per call puts the cost of copying the arguments into the baseline too.
    const Json copy = args;
    sink += json::dump(Json(echo(copy["vault"], copy["path"]))).size();
  }
  const auto direct = std::chrono::steady_clock::now() - start;

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    table.dispatch({"fs_stat", args, "main", command::ReplyHandle([&](bool, Json value) {
                      sink += json::dump(value).size();
                    })});
  }
  const auto sync = std::chrono::steady_clock::now() - start;

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    // A promise can be fulfilled only once, so each call needs its own.
    std::promise<void> done;
    auto future = done.get_future();
    table.dispatch({"git_status", args, "main", command::ReplyHandle([&](bool, Json value) {
                      sink += json::dump(value).size();
                      // Comes after the write to `sink`: fulfilling the promise is what makes that
                      // write visible to the waiting thread.
                      done.set_value();
                    })});
    // Waiting inside the loop keeps one call in flight, so the figure is the latency of a round
    // trip and not the throughput of the pool.
    future.wait();
  }
  const auto async = std::chrono::steady_clock::now() - start;

  std::printf("calls: %d (checksum %zu)\n", kCalls, sink);
  std::printf("direct call + JSON reply:     %8.0f ns/call\n", nanoseconds_per_call(direct));
  std::printf("synchronous dispatch:         %8.0f ns/call (%.1fx direct)\n",
              nanoseconds_per_call(sync), static_cast<double>(sync.count()) / direct.count());
  std::printf("asynchronous round trip:      %8.0f ns/call (%.1fx direct)\n",
              nanoseconds_per_call(async), static_cast<double>(async.count()) / direct.count());
}
