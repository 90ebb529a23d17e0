/*
 * Checks how an FsError is built, shown and turned into JSON. A table pairs each factory with its
 * display line and exact JSON text. Error numbers and a std::error_code then go through the
 * conversions, where ENOENT gives not_found and the other codes tried give io. Last, a detail full
 * of awkward characters is dumped, parsed strictly and expected back unchanged.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "tarnwick/fs/fs_error.h"
#include "tarnwick/json/json.h"

namespace tarnwick::fs {
namespace {

TEST(FsError, KindsDisplayAndJson) {
  struct Case {
    FsError error;
    const char* display;
    const char* json;
  };
  const Case cases[] = {
      {FsError::vault_unavailable("v1"), "vault unavailable: v1",
       R"({"kind":"vaultUnavailable","detail":"v1"})"},
      {FsError::not_found("x"), "not found: x", R"({"kind":"notFound","detail":"x"})"},
      {FsError::invalid_path("bad"), "invalid path: bad",
       R"({"kind":"invalidPath","detail":"bad"})"},
      {FsError::io(""), "io error: ", R"({"kind":"io","detail":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(json::dump(c.error.to_json()), c.json);
  }
}

TEST(FsError, OnlyAMissingFileIsNotFound) {
  EXPECT_EQ(FsError::from_errno(ENOENT),
            FsError::not_found("No such file or directory (os error 2)"));
  // ENOTDIR belongs here too: a file standing where a folder was expected is an io error, not a
  // missing file.
  for (int error : {EACCES, EEXIST, ENOTDIR, EINTR, EISDIR, ENOSPC}) {
    const auto converted = FsError::from_errno(error);
    EXPECT_EQ(converted.kind(), FsError::Kind::io) << error;
    EXPECT_TRUE(converted.detail().ends_with("(os error " + std::to_string(error) + ")"));
  }
  EXPECT_EQ(FsError::from(std::make_error_code(std::errc::permission_denied)).display(),
            "io error: Permission denied (os error 13)");
}

TEST(FsError, DetailsSurviveJsonEscaping) {
  const std::string detail = "quote \" backslash \\ tab \t nul-free \x01 \u00e9\u6f22";
  auto parsed = json::parse_strict(json::dump(FsError::io(detail).to_json()));
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["detail"].get<std::string>(), detail);
  // The order of the keys survives as well; sorted by name, "detail" would come first.
  EXPECT_EQ(parsed->begin().key(), "kind");
}

}  // namespace
}  // namespace tarnwick::fs
