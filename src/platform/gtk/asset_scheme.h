// The asset protocol (private to this folder): the run-time scope of single
// local files, and the "asset" scheme that serves them with byte ranges and
// 403/404 statuses.
#pragma once

#include <webkit2/webkit2.h>

#include <mutex>
#include <set>

#include "tarnwick/platform/asset_scope.h"

namespace tarnwick::platform::gtk {

class GtkAssetScope final : public AssetScope {
 public:
  std::expected<void, std::string> allow_file(const std::filesystem::path& path) override;
  bool is_allowed(const std::filesystem::path& path) const override;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> files_;  // canonical paths
};

// Answers one request of the "asset" scheme from the files in `scope`.
void serve_asset_file(const AssetScope& scope, WebKitURISchemeRequest* request);

}  // namespace tarnwick::platform::gtk
