// A test with the real command table in a headless shell: vaults registered
// directly with its registry, and commands invoked as the page would, each
// expected to succeed or to fail.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tarnwick/json/json.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::git::testing {

class GitShellTest : public ::testing::Test {
 protected:
  void SetUp() override;

  vault::VaultRegistry& registry();
  // Registers the folder and answers the vault id.
  std::string register_vault(const std::filesystem::path& root);
  // The reply of a command expected to succeed, or to fail.
  json::Json ok(std::string_view command, json::Json args);
  json::Json failure(std::string_view command, json::Json args);

  std::unique_ptr<tarnwick::testing::HeadlessShell> shell_;
};

}  // namespace tarnwick::git::testing
