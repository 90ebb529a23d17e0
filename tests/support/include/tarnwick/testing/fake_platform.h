// Scriptable stand-ins for the platform services of the headless shell:
// dialogs answer from a queue the test fills (an empty queue cancels), the
// desktop and the asset scope record their calls and fail when told to.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tarnwick/platform/asset_scope.h"
#include "tarnwick/platform/desktop.h"
#include "tarnwick/platform/dialogs.h"

namespace tarnwick::testing {

class FakeDialogs final : public platform::Dialogs {
 public:
  // Answers for the next calls, in order.
  void answer_folder(std::optional<std::filesystem::path> folder);
  void answer_files(std::vector<std::filesystem::path> files);
  void answer_save_path(std::optional<std::filesystem::path> path);
  void answer_confirm(bool ok);
  // The index of the button to press; with none queued the box is dismissed.
  void answer_button(std::size_t index);

  // What was asked so far.
  std::vector<platform::MessageRequest> messages() const;
  std::vector<platform::ConfirmRequest> confirms() const;
  std::vector<platform::ButtonsRequest> button_requests() const;
  std::vector<platform::FolderRequest> folder_requests() const;
  std::vector<platform::FilesRequest> files_requests() const;
  std::vector<platform::SaveRequest> save_requests() const;

  void message(const platform::MessageRequest& request) override;
  bool confirm(const platform::ConfirmRequest& request) override;
  std::size_t choose_button(const platform::ButtonsRequest& request) override;
  std::optional<std::filesystem::path> choose_folder(
      const platform::FolderRequest& request) override;
  std::vector<std::filesystem::path> choose_files(const platform::FilesRequest& request) override;
  std::optional<std::filesystem::path> choose_save_path(
      const platform::SaveRequest& request) override;

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> folders_, save_paths_;
  std::deque<std::vector<std::filesystem::path>> files_;
  std::deque<bool> confirm_answers_;
  std::deque<std::size_t> button_answers_;
  std::vector<platform::ButtonsRequest> button_requests_;
  std::vector<platform::MessageRequest> messages_;
  std::vector<platform::ConfirmRequest> confirms_;
  std::vector<platform::FolderRequest> folder_requests_;
  std::vector<platform::FilesRequest> files_requests_;
  std::vector<platform::SaveRequest> save_requests_;
};

class FakeDesktop final : public platform::Desktop {
 public:
  struct Call {
    std::string what;  // "open_uri", "open_path", "reveal", "trash"
    std::string target;
  };
  // Every later call fails with `message` (nullopt: succeed again). A failing
  // call is still recorded.
  void fail_with(std::optional<std::string> message);
  std::vector<Call> calls() const;

  std::expected<void, std::string> open_uri(const std::string& uri) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  std::expected<void, std::string> reveal(const std::filesystem::path& path) override;
  std::expected<void, std::string> trash(const std::filesystem::path& path) override;

 private:
  std::expected<void, std::string> note(std::string what, std::string target);
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<Call> calls_;
};

class FakeAssetScope final : public platform::AssetScope {
 public:
  void fail_with(std::optional<std::string> message);
  std::vector<std::filesystem::path> allowed() const;

  std::expected<void, std::string> allow_file(const std::filesystem::path& path) override;
  bool is_allowed(const std::filesystem::path& path) const override;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<std::filesystem::path> allowed_;
};

}  // namespace tarnwick::testing
