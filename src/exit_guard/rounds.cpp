// The rounds' state transitions.
#include "tarnwick/exit_guard/rounds.h"

namespace tarnwick::exit_guard {

// Moves close rounds and the quit round from opening to resolution: begin_close and begin_quit
// open them, an ack keeps a window waited for past the deadline, and done, ack_deadline,
// window_destroyed and page_lost end them. Tokens come from one shared counter, so a token names
// one round at most, and a late answer to an ended round matches nothing.
std::optional<std::uint64_t> Rounds::begin_close(const std::string& label) {
  if (closing_.contains(label))
    return std::nullopt;
  const std::uint64_t token = ++last_token_;
  closing_.emplace(label, Round{token, {label}, {}});
  return token;
}

Begin Rounds::begin_quit(const std::vector<std::string>& labels) {
  if (quit_)
    return Running{};
  if (labels.empty())
    return Now{};
  const std::uint64_t token = ++last_token_;
  // The set folds duplicate labels into one, while the returned Ask keeps the list as given.
  quit_ = Round{token, std::set<std::string>(labels.begin(), labels.end()), {}};
  return Ask{token, labels};
}

void Rounds::ack(const std::string& label, std::uint64_t token) {
  if (quit_ && quit_->token == token && quit_->pending.contains(label))
    quit_->acked.insert(label);
  for (auto& [window, round] : closing_) {
    if (round.token == token && round.pending.contains(label))
      round.acked.insert(label);
  }
}

std::optional<Resolution> Rounds::done(const std::string& label, std::uint64_t token,
                                       bool proceed) {
  if (quit_ && quit_->token == token) {
    if (!proceed) {
      // One refusal ends the quit round for all windows; later answers with its token find no
      // round.
      quit_.reset();
      return Terminate{false};
    }
    quit_->pending.erase(label);
    if (!quit_->pending.empty())
      return std::nullopt;
    quit_.reset();
    return Terminate{true};
  }
  auto own = closing_.find(label);
  if (own != closing_.end() && own->second.token == token) {
    closing_.erase(own);
    return Close{label, proceed};
  }
  return std::nullopt;
}

std::optional<Resolution> Rounds::ack_deadline(std::uint64_t token) {
  if (quit_ && quit_->token == token) {
    // With a and b asked and only a acknowledged, b is dropped and the round stays open for a;
    // with no acknowledgement at all it ends in yes.
    std::erase_if(quit_->pending,
                  [&](const std::string& label) { return !quit_->acked.contains(label); });
    if (!quit_->pending.empty())
      return std::nullopt;
    quit_.reset();
    return Terminate{true};
  }
  for (auto it = closing_.begin(); it != closing_.end(); ++it) {
    if (it->second.token != token)
      continue;
    if (!it->second.acked.empty())
      return std::nullopt;
    // Copied first, since erasing the entry destroys its key.
    std::string label = it->first;
    closing_.erase(it);
    return Close{std::move(label), true};
  }
  return std::nullopt;
}

std::optional<Resolution> Rounds::leave_quit_round(const std::string& label) {
  // A window that is not pending erases nothing, so it cannot end the round.
  if (!quit_ || !quit_->pending.erase(label))
    return std::nullopt;
  if (!quit_->pending.empty())
    return std::nullopt;
  quit_.reset();
  return Terminate{true};
}

std::optional<Resolution> Rounds::window_destroyed(const std::string& label) {
  closing_.erase(label);
  return leave_quit_round(label);
}

std::vector<Resolution> Rounds::page_lost(const std::string& label) {
  std::vector<Resolution> resolutions;
  if (auto own = closing_.find(label); own != closing_.end()) {
    closing_.erase(own);
    resolutions.push_back(Close{label, true});
  }
  if (auto quit = leave_quit_round(label))
    resolutions.push_back(*quit);
  return resolutions;
}

}  // namespace tarnwick::exit_guard
