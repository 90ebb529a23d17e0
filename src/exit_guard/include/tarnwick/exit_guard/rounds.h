// The quit guard's bookkeeping: the open close round of each window, the open
// quit round, and the token counter. Pure logic; the caller holds the lock and
// carries out what the operations return.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::exit_guard {

// Why the windows are asked: the application quits, one window closes, or the
// application restarts (after an update).
enum class Reason { quit, close, update };

struct Round {
  std::uint64_t token = 0;
  std::set<std::string> pending;  // windows still waited for
  std::set<std::string> acked;    // windows that acknowledged (only grows)
};

// Answer the pending terminate request.
struct Terminate {
  bool proceed;
  friend bool operator==(const Terminate&, const Terminate&) = default;
};
// Destroy the window when `proceed` is true; keep it otherwise.
struct Close {
  std::string label;
  bool proceed;
  friend bool operator==(const Close&, const Close&) = default;
};
using Resolution = std::variant<Terminate, Close>;

// The outcome of a terminate request.
struct Now {};  // no window to ask
struct Ask {
  std::uint64_t token;
  std::vector<std::string> labels;
};
struct Running {};  // a quit round is open already
using Begin = std::variant<Now, Ask, Running>;

class Rounds {
 public:
  // A close request for `label`: the new round's token, or nullopt when the
  // window has a close round open already (the request is swallowed).
  std::optional<std::uint64_t> begin_close(const std::string& label);

  Begin begin_quit(const std::vector<std::string>& labels);

  // "exit_guard_ack" from `label`.
  void ack(const std::string& label, std::uint64_t token);

  // "exit_guard_done" from `label`.
  std::optional<Resolution> done(const std::string& label, std::uint64_t token, bool proceed);

  // The 2-second deadline of the round `token`: windows that did not
  // acknowledge are no longer waited for.
  std::optional<Resolution> ack_deadline(std::uint64_t token);

  // The window `label` was destroyed: it holds no round open any more. Its own
  // close round goes without a resolution (the window is gone); in the quit
  // round it counts as having answered yes.
  std::optional<Resolution> window_destroyed(const std::string& label);

  // The page of `label` crashed or was reloaded, so its answers will never
  // come: it counts as having answered yes in every round it is pending in.
  std::vector<Resolution> page_lost(const std::string& label);

  const std::map<std::string, Round>& closing() const { return closing_; }
  const std::optional<Round>& quit() const { return quit_; }
  std::uint64_t last_token() const { return last_token_; }

 private:
  std::optional<Resolution> leave_quit_round(const std::string& label);

  std::map<std::string, Round> closing_;
  std::optional<Round> quit_;
  std::uint64_t last_token_ = 0;
};

}  // namespace tarnwick::exit_guard
