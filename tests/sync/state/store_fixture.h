// A state store over a fresh temporary folder, and a clock that tests set.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "tarnwick/sync/state/state_store.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::sync::state_store {

// What a load answers, for comparisons: the text, or nothing.
using Loaded = std::expected<std::optional<std::string>, SyncStateError>;
inline Loaded text(std::string_view text) {
  return std::optional<std::string>(text);
}
inline Loaded nothing() {
  return std::optional<std::string>();
}

class StoreTest : public ::testing::Test {
 protected:
  // The store's root folder; "sync" inside the temporary folder.
  const std::filesystem::path& folder() const { return root.folder(); }
  // A clock that always reads `ms` milliseconds after the epoch.
  static Clock fixed_clock(std::int64_t ms) {
    return [ms] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)); };
  }

  testing::TempDir dir;
  SyncStateRoot root{dir.folder("sync")};
};

}  // namespace tarnwick::sync::state_store
