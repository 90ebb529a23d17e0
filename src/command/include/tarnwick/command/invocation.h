// One request from a page: the command name, its argument payload, the
// calling window and the handle that sends its one reply.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "tarnwick/json/json.h"

namespace tarnwick::command {

using json::Json;

// The transport may carry raw bytes instead of a JSON object; no command
// accepts them.
struct RawBody {
  std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<Json, RawBody>;

// Sends at most one reply. Moving transfers the duty; a handle destroyed
// unsent sends nothing.
class ReplyHandle {
 public:
  using Send = std::move_only_function<void(bool ok, Json value)>;

  ReplyHandle() = default;
  explicit ReplyHandle(Send send) : send_(std::move(send)) {}
  ReplyHandle(ReplyHandle&&) = default;
  ReplyHandle& operator=(ReplyHandle&&) = default;

  void succeed(Json value) { send(true, std::move(value)); }
  void fail(Json value) { send(false, std::move(value)); }
  bool pending() const { return static_cast<bool>(send_); }

 private:
  void send(bool ok, Json value) {
    if (!send_)
      return;
    Send once = std::move(send_);
    send_ = nullptr;
    once(ok, std::move(value));
  }

  Send send_;
};

struct Invocation {
  std::string name;
  Payload payload;
  std::string window;  // label of the calling window
  ReplyHandle reply;
};

}  // namespace tarnwick::command
