// The shared descriptor helpers: what close() reports, whole reads and writes
// against real files, pipes and a full device, and replacement through a
// sibling that is already taken.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "detail/fd.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::fs::detail {
namespace {

namespace stdfs = std::filesystem;

class FsFd : public ::testing::Test {
 protected:
  static std::string contents(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the default iterator, which marks the end of the stream. A file that
    // cannot be opened therefore reads as an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Members are initialised in the order they are declared, so temp_ has to stay above dir_, which
  // is set from it.
  testing::TempDir temp_;
  const stdfs::path& dir_ = temp_.path();
};

TEST_F(FsFd, CloseReportsItsErrorAndReleasesTheDescriptorOnce) {
  const auto file = dir_ / "f";
  struct Case {
    const char* name;
    bool closed_behind_its_back;
    bool expect_ok;
  };
  const Case cases[] = {
      {"open descriptor", false, true},
      {"descriptor already gone", true, false},
  };
  for (const auto& c : cases) {
    // The first case creates the file and the second opens it again, since O_CREAT without O_EXCL
    // accepts an existing one.
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    ASSERT_GE(fd.get(), 0) << c.name;
    // The number is now invalid while the wrapper still holds it, so its own close() gets EBADF,
    // error 9. Nothing may be opened in between, or the number could be handed out again and the
    // close would succeed.
    if (c.closed_behind_its_back)
      ::close(fd.get());
    auto closed = fd.close();
    EXPECT_EQ(closed.has_value(), c.expect_ok) << c.name;
    if (!closed) {
      EXPECT_EQ(closed.error(), FsError::io("Bad file descriptor (os error 9)")) << c.name;
    }
    // The number is given up even when the close failed. Closing it a second time could hit an
    // unrelated descriptor that has since received the same number.
    EXPECT_EQ(fd.get(), -1) << c.name;
    EXPECT_TRUE(fd.close()) << c.name;  // nothing held any more: nothing to report
  }
  EXPECT_TRUE(Fd().close());
}

TEST_F(FsFd, WholeReadsAndWrites) {
  const std::string big(300 * 1024, 'x');  // several read buffers
  const auto file = dir_ / "big";
  {
    Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    ASSERT_TRUE(write_all(out.get(), big));
    ASSERT_TRUE(out.close());
  }
  EXPECT_EQ(contents(file), big);
  Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(read_all(in.get()).value(), big);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  Fd reading(pipe_ends[0]);
  Fd writing(pipe_ends[1]);
  // The 14 bytes fit into the pipe's buffer, so one thread can write them all before it starts to
  // read.
  ASSERT_TRUE(write_all(writing.get(), "through a pipe"));
  // The write end has to be closed first: a pipe reports its end only when no writer is left, and
  // read_all would otherwise wait forever.
  ASSERT_TRUE(writing.close());
  EXPECT_EQ(read_all(reading.get()).value(), "through a pipe");

  // This device opens normally and then fails each write with ENOSPC, which needs no disk to be
  // filled.
  Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_GE(full.get(), 0);
  auto written = write_all(full.get(), "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), FsError::io("No space left on device (os error 28)"));
  // Linux lets a folder be opened for reading and refuses only the read itself, so the error comes
  // from read_all and not from open.
  Fd folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto read = read_all(folder.get());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), FsError::io("Is a directory (os error 21)"));
}

// All three kinds of taken name must give EEXIST, as an exclusive create does. Such a create does
// not follow a link in the last component, so even a link to nothing counts as taken.
TEST_F(FsFd, ReplaceRefusesATakenTemporaryAndLeavesBothAlone) {
  const auto target = dir_ / "note.md";
  std::ofstream(target) << "old";
  const auto elsewhere = dir_ / "elsewhere";
  std::ofstream(elsewhere) << "not ours";
  const auto as_file = dir_ / "taken-by-file";
  std::ofstream(as_file) << "someone's";
  const auto as_link = dir_ / "taken-by-link";
  stdfs::create_symlink(elsewhere, as_link);
  const auto as_dangling_link = dir_ / "taken-by-dangling-link";
  stdfs::create_symlink(dir_ / "would-be-created", as_dangling_link);

  for (const auto& temporary : {as_file, as_link, as_dangling_link}) {
    auto replaced = replace_through(temporary, target, "new");
    ASSERT_FALSE(replaced) << temporary;
    EXPECT_EQ(replaced.error(), FsError::io("File exists (os error 17)")) << temporary;
    // symlink_status looks at the link itself. Following it would report the dangling link as
    // missing although it is still there.
    EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(temporary))) << temporary;
  }
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(contents(as_file), "someone's");
  EXPECT_EQ(contents(elsewhere), "not ours");
  // A write that followed the dangling link would have created this file.
  EXPECT_FALSE(stdfs::exists(dir_ / "would-be-created"));

  ASSERT_TRUE(replace_through(dir_ / "free", target, "new"));
  EXPECT_EQ(contents(target), "new");
  EXPECT_FALSE(stdfs::exists(dir_ / "free"));
}

}  // namespace
}  // namespace tarnwick::fs::detail
