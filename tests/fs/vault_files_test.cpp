// Atomic writes, their temporary siblings, reads, folders, entry descriptions
// and URI encoding on temporary trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tarnwick/fs/entry_stat.h"
#include "tarnwick/fs/percent_encoding.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::fs {
namespace {

using testing::TempDir;

// lstat describes a link itself and not its target. The mask drops the file type and keeps the
// permission, set-id and sticky bits; info starts zeroed, so a failed call gives 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  // A directory iterator promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

// The suffix follows the whole name, and a name without an extension gets a second dot: README
// becomes README..tarnwick-tmp. A leading dot does not start an extension, so .gitignore is
// treated the same way.
TEST(FsTemporarySibling, AppendsTheSuffixToTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/v/note.md", "/v/note.md.tarnwick-tmp"},
      {"/v/archive.tar.gz", "/v/archive.tar.gz.tarnwick-tmp"},
      {"/v/README", "/v/README..tarnwick-tmp"},
      {"/v/.gitignore", "/v/.gitignore..tarnwick-tmp"},
      {"/v/a.", "/v/a..tarnwick-tmp"},
      {"/v/..a.md", "/v/..a.md.tarnwick-tmp"},
  };
  for (const auto& [target, sibling] : cases)
    EXPECT_EQ(temporary_sibling(target), sibling) << target;
}

TEST(FsWriteAtomically, CreatesFoldersAndLeavesNoTemporaryBehind) {
  TempDir dir;
  const auto target = dir / "notes/new/a.md";
  // Neither notes nor notes/new exists yet, so the first write has to make both; the second one
  // replaces a file that is already there.
  ASSERT_TRUE(write_atomically(target, "first"));
  ASSERT_TRUE(write_atomically(target, "second, longer"));
  EXPECT_EQ(TempDir::read(target), "second, longer");
  // The listing includes leftovers, so a forgotten a.md.tarnwick-tmp would show up here.
  EXPECT_EQ(names_in(dir / "notes/new"), std::vector<std::string>{"a.md"});
  EXPECT_EQ(read_text(target).value(), "second, longer");
}

// The new contents arrive in a new file, which would get default permissions, so the old file's
// mode has to be carried over. Otherwise saving a private 0600 note would open it to other users.
TEST(FsWriteAtomically, KeepsTheOldFilesPermissions) {
  TempDir dir;
  const auto target = dir.write("private.md", "old");
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(write_atomically(target, "new"));
  EXPECT_EQ(mode_of(target), 0600u);
  const auto fresh = dir / "fresh.md";
  // The mask can only be read by setting it, so it is set to a placeholder and put back on the
  // next line. It belongs to the whole process, and files created by another thread in between
  // would be affected.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(write_atomically(fresh, "x"));
  // With a mask of 022, for example, a new file gets 0644.
  EXPECT_EQ(mode_of(fresh), 0666u & ~mask);
}

TEST(FsWriteAtomically, NeverWritesThroughAPlantedTemporaryLink) {
  TempDir dir;
  const auto outside = dir.write("outside.txt", "keep me");
  // The link sits at exactly the name temporary_sibling gives for a.md. Unlike replace_through,
  // which refuses a taken name, write_atomically must succeed here: the link goes away and its
  // target is left alone.
  dir.link("vault/a.md.tarnwick-tmp", outside);
  ASSERT_TRUE(write_atomically(dir / "vault/a.md", "note"));
  EXPECT_EQ(TempDir::read(outside), "keep me");
  EXPECT_EQ(TempDir::read(dir / "vault/a.md"), "note");
  EXPECT_EQ(names_in(dir / "vault"), std::vector<std::string>{"a.md"});
}

TEST(FsWriteAtomically, AFolderInTheWayFailsAtTheRenameAndCleansUp) {
  TempDir dir;
  // Writing this file makes a.md a folder. A file cannot be renamed over a folder, so the failure
  // comes after the temporary has been written, and the temporary has to be removed again.
  dir.write("vault/a.md/inside.md", "x");
  auto written = write_atomically(dir / "vault/a.md", "note");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), FsError::Kind::io);
  EXPECT_EQ(names_in(dir / "vault"), std::vector<std::string>{"a.md"});
  EXPECT_EQ(names_in(dir / "vault/a.md"), std::vector<std::string>{"inside.md"});
}

TEST(FsWriteAtomically, AFileInPlaceOfAFolderIsAnError) {
  TempDir dir;
  dir.write("vault/notes", "a file");
  auto written = write_atomically(dir / "vault/notes/a.md", "x");
  ASSERT_FALSE(written);
  // The parent folders are made first, so the error is the one create_folders gives for a file in
  // the way, not ENOTDIR from opening the target.
  EXPECT_EQ(written.error(), FsError::io("File exists (os error 17)"));
  EXPECT_EQ(create_folders(dir / "vault/notes").error(), FsError::io("File exists (os error 17)"));
}

TEST(FsRead, TextMustBeUtf8AndMissingFilesAreNotFound) {
  TempDir dir;
  // The length is given because the literal holds a NUL byte; without it the view would end after
  // two bytes.
  const auto binary = dir.write("b.bin", std::string_view("\xff\xfe\x00z", 4));
  EXPECT_EQ(read_text(binary).error(), FsError::io("stream did not contain valid UTF-8"));
  EXPECT_EQ(read_bytes(binary).value(), std::string("\xff\xfe\x00z", 4));
  EXPECT_EQ(read_text(dir / "missing.md").error(),
            FsError::not_found("No such file or directory (os error 2)"));
  EXPECT_EQ(read_text(dir.path()).error(), FsError::io("Is a directory (os error 21)"));
}

TEST(FsEntryStat, DescribesEntriesThemselves) {
  TempDir dir;
  dir.write("v/a.md", "12345");
  dir.folder("v/f");
  dir.link("v/link.md", "a.md");
  // Opening a pipe for reading can block until a writer appears, so describing one has to work
  // without opening it that way.
  ASSERT_EQ(::mkfifo((dir / "v/pipe").c_str(), 0600), 0);
  const auto root = dir / "v";
  Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto file = describe_at(folder.get(), "a.md", "a.md").value();
  EXPECT_EQ(file.path, "a.md");
  EXPECT_FALSE(file.directory);
  EXPECT_EQ(file.size, 5u);
  struct stat info {};
  ::stat((root / "a.md").c_str(), &info);
  // The nanoseconds are cut down to whole milliseconds, not rounded: 1 s and 999999999 ns give
  // 1999.
  EXPECT_EQ(file.modified_at, info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000);
  // The second argument is looked up in the folder and the third is only reported, which is why
  // "sub/f" comes back although no such entry exists.
  auto inner = describe_at(folder.get(), "f", "sub/f").value();
  EXPECT_TRUE(inner.directory);
  EXPECT_EQ(inner.path, "sub/f");
  // Folders report 0, whatever size the file system gives for them.
  EXPECT_EQ(inner.size, 0u);
  EXPECT_EQ(inner.to_json()["kind"], "directory");
  auto link = describe_at(folder.get(), "link.md", "link.md").value();
  EXPECT_EQ(link.size, 4u);  // the link's own length
  EXPECT_EQ(link.to_json()["kind"], "file");
  EXPECT_EQ(describe_at(folder.get(), "pipe", "pipe").value().to_json()["kind"], "file");
  // Without the extra argument anything that is not a folder is called a "file", links and pipes
  // included; the real kind of a pipe has to be asked for.
  EXPECT_EQ(
      describe_at(folder.get(), "pipe", "pipe", SpecialKinds::reported).value().to_json()["kind"],
      "fifo");
  EXPECT_EQ(describe_at(folder.get(), "gone", "gone").error().kind(), FsError::Kind::not_found);

  // Not every file system records a creation time. When it is missing, the key is left out of the
  // JSON instead of being written as null.
  EntryStat no_birth{"x", false, 1, 2, std::nullopt};
  EXPECT_EQ(no_birth.to_json().dump(), R"({"path":"x","kind":"file","size":1,"modifiedAt":2})");
  no_birth.created_at = 3;
  EXPECT_EQ(no_birth.to_json().dump(),
            R"({"path":"x","kind":"file","size":1,"modifiedAt":2,"createdAt":3})");
}

// Letters, digits and -_.!~*'() stay as they are, and everything else is escaped byte by byte with
// upper-case digits. The slash is escaped too, so a whole path becomes a single component, and a
// two-byte character such as \xc3\xa9 becomes %C3%A9.
TEST(FsEncodeUriComponent, KeepsOnlyTheUnreservedSet) {
  EXPECT_EQ(encode_uri_component(""), "");
  EXPECT_EQ(encode_uri_component("/Users/me/Vault/img 1.png"),
            "%2FUsers%2Fme%2FVault%2Fimg%201.png");
  EXPECT_EQ(encode_uri_component("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
  EXPECT_EQ(encode_uri_component("a\nb#?&=%+\xc3\xa9"), "a%0Ab%23%3F%26%3D%25%2B%C3%A9");
}

TEST(FsPercentDecode, BadEscapesAreKeptOrRefusedAsAsked) {
  struct Case {
    std::string_view text;
    // With kept, a bad escape stays as text and decoding goes on behind it: in "%%41" the first
    // '%' is not followed by two hexadecimal digits and stays, then %41 becomes 'A', giving "%A".
    // With refused, one bad escape rejects the whole text.
    std::optional<std::string> kept, refused;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"", "", ""},
      {"plain+text/", "plain+text/", "plain+text/"},
      {"My%20Notes%2fa%2Fb", "My Notes/a/b", "My Notes/a/b"},
      {"%E2%82%ac", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"%FF%C3", "\xff\xc3", "\xff\xc3"},  // bytes, not necessarily UTF-8
      {"a%00b", "a\0b"s, "a\0b"s},
      {"%zz.md", "%zz.md", std::nullopt},
      {"100%", "100%", std::nullopt},
      {"%4", "%4", std::nullopt},
      {"%4g%41", "%4gA", std::nullopt},
      {"%%41", "%A", std::nullopt},
      {"a%2", "a%2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.text, BadEscape::kept), c.kept) << c.text;
    EXPECT_EQ(percent_decode(c.text, BadEscape::refused), c.refused) << c.text;
  }
  std::string every_byte;
  for (int b = 0; b < 256; ++b)
    every_byte += static_cast<char>(b);
  // Encoding must produce nothing that the strict decoder refuses, and all 256 byte values, NUL
  // and '%' among them, have to come back unchanged.
  EXPECT_EQ(percent_decode(encode_uri_component(every_byte), BadEscape::refused), every_byte);
}

}  // namespace
}  // namespace tarnwick::fs
