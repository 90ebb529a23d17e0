// Dispatch: the exact name match, the two classes, and the reply of a command
// whose function throws (it still answers, so the page's call always settles).
#include "tarnwick/command/table.h"

#include <cassert>

namespace tarnwick::command {

// Keeps each bound command under its own name and runs it for an invocation. dispatch looks up the
// name, then serves a sync command before it returns or hands the invocation to a pool task. Both
// paths end in serve, which turns an exception into a failed reply.
void CommandTable::insert(std::unique_ptr<BoundCommand> command) {
  // The view points into the heap-allocated command, so moving the unique_ptr below does not
  // invalidate it.
  std::string_view key = command->name;
  // On a duplicate name emplace keeps the first command; the assert reports it, except where
  // NDEBUG removes the check.
  [[maybe_unused]] auto [it, inserted] = commands_.emplace(key, std::move(command));
  assert(inserted && "command bound twice");
}

const BoundCommand* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : it->second.get();
}

std::vector<const BoundCommand*> CommandTable::commands() const {
  std::vector<const BoundCommand*> out;
  out.reserve(commands_.size());
  for (const auto& [name, command] : commands_)
    out.push_back(command.get());
  return out;
}

void CommandTable::serve(const BoundCommand& command, Invocation& invocation) {
  const CallContext context{invocation, states_, app_};
  try {
    command.serve(context, invocation.reply);
  } catch (const std::exception& error) {
    invocation.reply.fail(Json("command `" + command.name + "` failed: " + error.what()));
  } catch (...) {
    invocation.reply.fail(Json("command `" + command.name + "` failed"));
  }
}

bool CommandTable::dispatch(Invocation invocation) {
  const BoundCommand* command = find(invocation.name);
  if (command == nullptr)
    return false;
  if (command->cls == Class::sync) {
    serve(*command, invocation);
    return true;
  }
  // The task owns the invocation but holds the table and the command as plain pointers, so both
  // must outlive the queued work.
  auto task = [this, command, invocation = std::move(invocation)]() mutable {
    serve(*command, invocation);
  };
  if (command->runs == Runs::worker) {
    pool_.spawn(std::move(task));
  } else {
    pool_.spawn_blocking(std::move(task));
  }
  return true;
}

}  // namespace tarnwick::command
