// Walking vault paths beneath the held root, with the kernel's walk and with
// the component walk: links that stay inside are followed, links that lead
// out are refused, missing folders are made and taken back, and the entries
// reached are read and replaced only when they are what they should be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "tarnwick/fs/beneath.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::fs {
namespace {

using testing::TempDir;
namespace stdfs = std::filesystem;

// Splits at each slash: "sub/y.md" gives "sub" and "y.md". A doubled slash gives an empty part,
// while one at the very end adds nothing.
std::vector<std::string> parts(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    const auto slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos)
      break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// Each test here runs once for each walker, and both must give the same results and the same error
// texts.
class Beneath : public ::testing::TestWithParam<Walker> {
 protected:
  void SetUp() override {
    // The walker is chosen outside the root object, so it is set before the vault is opened, and
    // TearDown puts the default back for later tests.
    use_walker(GetParam());
    dir_.write("v/x.md", "x at the root");
    dir_.write("v/sub/y.md", "y in sub");
    dir_.write("v/plain", "a file");
    // The vault is v and this folder lies beside it, so whatever resolves into o has left the
    // vault.
    dir_.write("o/secret.md", "outside");
    dir_.link("v/alias", "sub");
    dir_.link("v/absolute", dir_ / "v/sub");
    dir_.link("v/here", ".");
    dir_.link("v/sub/up", "..");
    dir_.link("v/sub/y-link.md", "y.md");
    dir_.link("v/out", "../o");
    dir_.link("v/out-absolute", dir_ / "o");
    dir_.link("v/sub/sneak", "../../o/secret.md");
    dir_.link("v/secret-link.md", dir_ / "o/secret.md");
    // This link goes through three others: alias leads to sub, up leads back to the vault root,
    // and out leads to ../o, where it leaves the vault.
    dir_.link("v/chain", "alias/up/out");
    dir_.link("v/loop", "loop");
    dir_.link("v/dangling", "nowhere/at-all");
    root_ = VaultRoot::open(dir_ / "v").value();
  }
  void TearDown() override { use_walker(Walker::kernel_first); }

  // Failures of the walk and of the read come back in the same form, so the table below needs one
  // expected value for each path.
  std::expected<std::string, FsError> read(std::string_view path) {
    auto place = root_->place(parts(path), Last::follow);
    if (!place)
      return std::unexpected(place.error());
    return read_regular_text(*place);
  }

  TempDir dir_;
  std::optional<VaultRoot> root_;
};

// Only the place where a link ends up matters, not how it is written: an absolute link into the
// vault is followed, a relative one out of it is refused. A dangling link whose target would lie
// inside is reported as missing, not as outside.
TEST_P(Beneath, FollowsLinksOnlyWhileTheyStayInside) {
  const FsError outside = outside_the_vault();
  const FsError missing = FsError::not_found("No such file or directory (os error 2)");
  const struct {
    const char* path;
    std::expected<std::string, FsError> read;
  } cases[] = {
      {"x.md", "x at the root"},
      {"sub/y.md", "y in sub"},
      {"alias/y.md", "y in sub"},
      {"absolute/y.md", "y in sub"},
      {"here/here/x.md", "x at the root"},
      {"sub/up/x.md", "x at the root"},
      {"sub/y-link.md", "y in sub"},
      {"alias/y-link.md", "y in sub"},
      {"out/secret.md", std::unexpected(outside)},
      {"out-absolute/secret.md", std::unexpected(outside)},
      {"sub/sneak", std::unexpected(outside)},
      {"secret-link.md", std::unexpected(outside)},
      {"chain/secret.md", std::unexpected(outside)},
      {"loop/x.md",
       std::unexpected(FsError::io("Too many levels of symbolic links (os error 40)"))},
      {"dangling", std::unexpected(missing)},
      {"missing/x.md", std::unexpected(missing)},
      {"plain/x.md", std::unexpected(FsError::io("Not a directory (os error 20)"))},
      {"sub", std::unexpected(FsError::io("Is a directory (os error 21)"))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read(c.path), c.read) << c.path;
}

TEST_P(Beneath, ALinkAsTheLastComponentIsItselfWhenAsked) {
  // Taken as it is, the last component is the link itself, so the replacement removes the link and
  // the file it pointed to keeps its text.
  auto place = root_->place(parts("secret-link.md"), Last::as_is).value();
  ASSERT_TRUE(replace_atomically(place, "replaced, not followed"));
  EXPECT_FALSE(stdfs::is_symlink(dir_ / "v/secret-link.md"));
  EXPECT_EQ(TempDir::read(dir_ / "o/secret.md"), "outside");
  // The link "here" points to ".", so following it ends at the vault root, which is refused as a
  // target.
  EXPECT_EQ(root_->place(parts("here"), Last::follow).error(),
            FsError::invalid_path("path resolves to the vault root"));
}

TEST_P(Beneath, MadeFoldersAreTakenBackUnlessKept) {
  {
    // The trail remembers the folders made by place and removes them when it goes out of scope,
    // unless keep was called.
    FolderTrail trail;
    // Only "new" and "new/deeper" are made; the last part names the entry and is left to the
    // caller.
    auto place = root_->place(parts("new/deeper/note.md"), Last::as_is, &trail);
    ASSERT_TRUE(place) << place.error().display();
    EXPECT_TRUE(stdfs::is_directory(dir_ / "v/new/deeper"));
  }
  EXPECT_FALSE(stdfs::exists(dir_ / "v/new"));
  {
    FolderTrail trail;
    ASSERT_TRUE(root_->place(parts("sub/kept/note.md"), Last::as_is, &trail));
    trail.keep();
  }
  EXPECT_TRUE(stdfs::is_directory(dir_ / "v/sub/kept"));
  FolderTrail trail;
  // With a trail the walk tries to make the folder "plain" and finds a file there, so the error is
  // "File exists". A plain read of the same path reports "Not a directory".
  EXPECT_EQ(root_->place(parts("plain/x.md"), Last::as_is, &trail).error(),
            FsError::io("File exists (os error 17)"));
  // The walk leaves the vault at "out", so it must stop before "made" is created on the other
  // side.
  EXPECT_EQ(root_->place(parts("out/made/x.md"), Last::as_is, &trail).error(), outside_the_vault());
  EXPECT_FALSE(stdfs::exists(dir_ / "o/made"));
  // Without a trail no folders are made, and a missing one is an error.
  EXPECT_EQ(root_->place(parts("missing/x.md"), Last::as_is).error().kind(),
            FsError::Kind::not_found);
}

TEST_P(Beneath, SpecialFilesAreNeverOpenedForReading) {
  // Opening a pipe with no writer for reading would normally block, so a reader that opened it
  // before checking its type could hang here.
  ASSERT_EQ(::mkfifo((dir_ / "v/pipe").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir_ / "v/socket";
  // The address has a fixed array for the path. It starts zeroed and the path must be strictly
  // shorter, so a terminating zero is left after the copy.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const char* name : {"pipe", "socket"})
    EXPECT_EQ(read(name), std::unexpected(FsError::io("not a regular file"))) << name;
  ::close(listener);
}

TEST_P(Beneath, PathsLongerThanTheSystemTakesAreRefusedBeforeAnythingIsMade) {
  std::string deep;
  // Each name is a single letter, so it is the length of the whole path, over 6000 bytes, that
  // breaks the system's limit. A walk that went one folder at a time without checking would make
  // many of them first.
  while (deep.size() < 6000)
    deep += "d/";
  deep += "note.md";
  FolderTrail trail;
  EXPECT_EQ(root_->place(parts(deep), Last::as_is, &trail).error(),
            FsError::io("File name too long (os error 36)"));
  EXPECT_FALSE(stdfs::exists(dir_ / "v/d"));
}

INSTANTIATE_TEST_SUITE_P(Walkers, Beneath,
                         ::testing::Values(Walker::kernel_first, Walker::components_only),
                         [](const auto& info) {
                           // The names become the ends of the test names and so must be unique.
                           return info.param == Walker::kernel_first ? "Kernel" : "Components";
                         });

TEST(FsTemporaryName, LongNamesGetAShortenedHashedSibling) {
  // The suffix takes 13 bytes and a file name at most 255, so names of up to 242 bytes can carry
  // it as they are. At 249 bytes the plain result would have 262, and the name has to be
  // shortened.
  const std::string stem(246, 'n');
  const std::string at_limit = stem + ".md";  // 249 bytes
  const std::string longest(251, 'n');        // 251 + ".md" = 254 bytes
  for (const std::string& name : {at_limit, longest + ".md", std::string(255, 'n')}) {
    const auto temporary = temporary_name(name);
    EXPECT_LE(temporary.size(), 255u) << name.size();
    EXPECT_TRUE(temporary.ends_with(".tarnwick-tmp")) << temporary;
  }
  EXPECT_EQ(temporary_name("short.md"), "short.md.tarnwick-tmp");
  // Both names agree in their first 251 bytes. A mere cut would give them the same temporary, and
  // two notes could then overwrite each other's text.
  EXPECT_NE(temporary_name(longest + "a.md"), temporary_name(longest + "b.md"));
  // A cut never splits a character.
  std::string e_acute;
  // 127 letters of two bytes each make 254 bytes.
  for (int i = 0; i < 127; ++i)
    e_acute += "\xc3\xa9";
  const auto cut = temporary_name(e_acute);
  EXPECT_LE(cut.size(), 255u);
  // An odd position of the first dot would mean that half a letter was left before it.
  EXPECT_EQ(cut.find(".") % 2, 0u);
}

}  // namespace
}  // namespace tarnwick::fs
