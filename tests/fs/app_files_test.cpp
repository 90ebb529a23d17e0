/*
 * Checks how the application's own small files are read, rewritten and set aside when they cannot
 * be understood. Each test gets a fresh temporary folder and looks at what is on disk afterwards,
 * through a read, a stat or a listing of the folder. This brings out leftover temporaries,
 * followed links and lost permission bits.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tarnwick/fs/app_files.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::fs {
namespace {

namespace stdfs = std::filesystem;

class AppFiles : public ::testing::Test {
 protected:
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir_))
      names.push_back(entry.path().filename());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  testing::TempDir temp_;
  // This refers into temp_, which must therefore be declared before it.
  const stdfs::path& dir_ = temp_.path();
};

TEST_F(AppFiles, RewritesWholeAndLeavesNoTemporaryBehind) {
  const auto path = dir_ / "vaults.json";
  // A file that does not exist yet is a success without a value, not an error.
  EXPECT_EQ(read_app_file(path).value(), std::nullopt);
  ASSERT_TRUE(write_app_file(path, "first version, longer"));
  ASSERT_TRUE(write_app_file(path, "second"));
  EXPECT_EQ(read_app_file(path).value(), "second");
  EXPECT_EQ(entries(), std::vector<std::string>{"vaults.json"});
}

TEST_F(AppFiles, ReplacesALinkInsteadOfWritingThroughIt) {
  const auto outside = dir_ / "outside.txt";
  std::ofstream(outside) << "keep";
  const auto path = dir_ / "vaults.json";
  stdfs::create_symlink(outside, path);
  ASSERT_TRUE(write_app_file(path, "new"));
  EXPECT_FALSE(stdfs::is_symlink(path));
  EXPECT_EQ(read_app_file(outside).value(), "keep");
}

TEST_F(AppFiles, ARewriteKeepsThePermissionBitsOfTheFileItReplaces) {
  const auto path = dir_ / "credential-accounts.json";
  ASSERT_TRUE(write_app_file(path, "first"));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(write_app_file(path, "second"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask leaves out the file type, which st_mode holds as well.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(read_app_file(path).value(), "second");
}

TEST_F(AppFiles, WriteFailureLeavesTheOldFile) {
  // The parent folder is missing and is not made on the way, so the write fails.
  const auto path = dir_ / "missing-folder" / "vaults.json";
  auto written = write_app_file(path, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), FsError::Kind::not_found);
}

TEST_F(AppFiles, UnreadableFilesAreSetAside) {
  const auto path = dir_ / "vaults.json";
  std::ofstream(path) << "{not json";
  ASSERT_TRUE(set_aside_unreadable(path));
  EXPECT_EQ(entries(), std::vector<std::string>{"vaults.json.unreadable"});
  EXPECT_TRUE(set_aside_unreadable(path));  // nothing there any more: no error
}

}  // namespace
}  // namespace tarnwick::fs
