// The headless shell's scriptable dialogs, desktop and asset scope.
#include "tarnwick/testing/fake_platform.h"

#include <algorithm>

namespace tarnwick::testing {
namespace {

// Takes the oldest scripted answer, or the fallback when none is left: a queue holding true, false
// gives true, then false, then the fallback from there on. The caller must hold the fake's mutex,
// as nothing is locked here. T is deduced from both arguments, so the fallback must have exactly
// the queue's element type.
template <class T>
T pop_or(std::deque<T>& queue, T fallback) {
  if (queue.empty())
    return fallback;
  // Moved out before pop_front, which destroys the element; a reference to it would dangle.
  T front = std::move(queue.front());
  queue.pop_front();
  return front;
}

}  // namespace

void FakeDialogs::answer_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mutex_);
  // A queued nullopt is a cancel that takes its turn like a folder: after A, nullopt, B the second
  // choose_folder call is cancelled and the third answers B.
  folders_.push_back(std::move(folder));
}
void FakeDialogs::answer_files(std::vector<std::filesystem::path> files) {
  std::lock_guard lock(mutex_);
  files_.push_back(std::move(files));
}
void FakeDialogs::answer_save_path(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex_);
  save_paths_.push_back(std::move(path));
}
void FakeDialogs::answer_confirm(bool ok) {
  std::lock_guard lock(mutex_);
  confirm_answers_.push_back(ok);
}

void FakeDialogs::answer_button(std::size_t index) {
  std::lock_guard lock(mutex_);
  button_answers_.push_back(index);
}

std::vector<platform::MessageRequest> FakeDialogs::messages() const {
  std::lock_guard lock(mutex_);
  // Hands out a copy made under the lock, so a test can walk it while commands on other threads
  // keep asking. The other getters work the same way.
  return messages_;
}
std::vector<platform::ConfirmRequest> FakeDialogs::confirms() const {
  std::lock_guard lock(mutex_);
  return confirms_;
}
std::vector<platform::ButtonsRequest> FakeDialogs::button_requests() const {
  std::lock_guard lock(mutex_);
  return button_requests_;
}
std::vector<platform::FolderRequest> FakeDialogs::folder_requests() const {
  std::lock_guard lock(mutex_);
  return folder_requests_;
}
std::vector<platform::FilesRequest> FakeDialogs::files_requests() const {
  std::lock_guard lock(mutex_);
  return files_requests_;
}
std::vector<platform::SaveRequest> FakeDialogs::save_requests() const {
  std::lock_guard lock(mutex_);
  return save_requests_;
}

void FakeDialogs::message(const platform::MessageRequest& request) {
  std::lock_guard lock(mutex_);
  messages_.push_back(request);
}
bool FakeDialogs::confirm(const platform::ConfirmRequest& request) {
  std::lock_guard lock(mutex_);
  confirms_.push_back(request);
  // The request is recorded and its answer taken under one lock, so with concurrent callers the
  // order of confirms() still matches the order of the answers.
  return pop_or(confirm_answers_, false);
}
std::size_t FakeDialogs::choose_button(const platform::ButtonsRequest& request) {
  std::lock_guard lock(mutex_);
  button_requests_.push_back(request);
  // The fallback comes from the request itself, so an unscripted box is dismissed with whatever
  // index that request names.
  return pop_or(button_answers_, request.dismiss_button);
}
std::optional<std::filesystem::path> FakeDialogs::choose_folder(
    const platform::FolderRequest& request) {
  std::lock_guard lock(mutex_);
  folder_requests_.push_back(request);
  return pop_or(folders_, std::optional<std::filesystem::path>{});
}
std::vector<std::filesystem::path> FakeDialogs::choose_files(
    const platform::FilesRequest& request) {
  std::lock_guard lock(mutex_);
  files_requests_.push_back(request);
  return pop_or(files_, std::vector<std::filesystem::path>{});
}
std::optional<std::filesystem::path> FakeDialogs::choose_save_path(
    const platform::SaveRequest& request) {
  std::lock_guard lock(mutex_);
  save_requests_.push_back(request);
  return pop_or(save_paths_, std::optional<std::filesystem::path>{});
}

void FakeDesktop::fail_with(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  // Unlike a dialog answer the failure is not used up: it stays until the next fail_with, and
  // nullopt clears it.
  failure_ = std::move(message);
}
std::vector<FakeDesktop::Call> FakeDesktop::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
std::expected<void, std::string> FakeDesktop::note(std::string what, std::string target) {
  std::lock_guard lock(mutex_);
  // Recorded ahead of the failure check, so calls() also shows the calls that were told to fail.
  calls_.push_back({std::move(what), std::move(target)});
  if (failure_)
    return std::unexpected(*failure_);
  return {};
}
std::expected<void, std::string> FakeDesktop::open_uri(const std::string& uri) {
  return note("open_uri", uri);
}
std::expected<void, std::string> FakeDesktop::open_path(const std::filesystem::path& path) {
  return note("open_path", path.string());
}
std::expected<void, std::string> FakeDesktop::reveal(const std::filesystem::path& path) {
  return note("reveal", path.string());
}
std::expected<void, std::string> FakeDesktop::trash(const std::filesystem::path& path) {
  return note("trash", path.string());
}

void FakeAssetScope::fail_with(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}
std::vector<std::filesystem::path> FakeAssetScope::allowed() const {
  std::lock_guard lock(mutex_);
  return allowed_;
}
std::expected<void, std::string> FakeAssetScope::allow_file(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  // Checked before the list is touched, so a refused file is not added; one allowed earlier stays
  // allowed.
  if (failure_)
    return std::unexpected(*failure_);
  // Keeps one entry per path, however often it is allowed. Paths are compared by their parts
  // without asking the disk, so "a/./b" and "a/b" count as two.
  if (std::find(allowed_.begin(), allowed_.end(), path) == allowed_.end())
    allowed_.push_back(path);
  return {};
}
bool FakeAssetScope::is_allowed(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  // An exact match: allowing a folder does not allow the files below it.
  return std::find(allowed_.begin(), allowed_.end(), path) != allowed_.end();
}

}  // namespace tarnwick::testing
