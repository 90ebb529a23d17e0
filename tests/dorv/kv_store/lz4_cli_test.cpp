// LZ4 frames cross-checked with the lz4 command-line tool, both ways.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "compress.h"
#include "tarnwick/testing/temp_dir.h"

namespace dorv::kv_store {
namespace {

namespace fs = std::filesystem;

// Checks the LZ4 code against an independent implementation by running the lz4 tool on files in a
// temporary directory. One test lets the tool unpack frames from compress(), the other feeds the
// tool's frames to decompress(), and both compare with the input byte for byte. The fixture skips
// its tests when the tool cannot be run.
std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

class DorvKvLz4Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("lz4 --version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "the lz4 tool is not installed";
    }
  }

  std::vector<std::uint8_t> sample(std::size_t n) {
    // The fixed seed gives the same bytes on every run.
    std::mt19937 rng(5);
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Of every 97 bytes, 60 cycle through "abcde" and 37 are random, which mixes compressible
      // and incompressible stretches.
      out[i] = static_cast<std::uint8_t>(i % 97 < 60 ? 'a' + i % 5 : rng());
    }
    return out;
  }

  tarnwick::testing::TempDir temp_;
  // Must stay below temp_: members are initialised in declaration order, and this one reads temp_.
  fs::path dir_ = temp_.path();
};

TEST_F(DorvKvLz4Cli, ToolDecodesOurFrames) {
  for (std::size_t n : {0, 1, 4096, 300000}) {
    auto input = sample(n);
    std::vector<std::uint8_t> frame;
    compress(frame, input, CompressionType::lz4);
    write_file(dir_ / "ours.lz4", frame);
    std::string cmd =
        "lz4 -d -q -f " + (dir_ / "ours.lz4").string() + " " + (dir_ / "ours.out").string();
    // Every size reuses the same file names, so going on after a failed run could compare output
    // left by the previous size.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << n;
    EXPECT_EQ(read_file(dir_ / "ours.out"), input) << n;
  }
}

TEST_F(DorvKvLz4Cli, WeDecodeTheToolsFrames) {
  for (const char* flags : {"", "-9", "--content-size -BD", "--no-frame-crc -B4"}) {
    // With -B4 the tool uses 64 KB blocks, so 200000 bytes span four: three full ones (196608) and
    // a rest of 3392.
    auto input = sample(200000);
    write_file(dir_ / "plain", input);
    std::string cmd = std::string("lz4 -q -f ") + flags + " " + (dir_ / "plain").string() + " " +
                      (dir_ / "tool.lz4").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << flags;
    std::vector<std::uint8_t> out;
    auto frame = read_file(dir_ / "tool.lz4");
    ASSERT_TRUE(decompress(out, frame, CompressionType::lz4).has_value()) << flags;
    EXPECT_EQ(out, input) << flags;
    // A cut-off frame is an error, not a short result.
    std::vector<std::uint8_t> cut(frame.begin(), frame.begin() + frame.size() / 2);
    std::vector<std::uint8_t> partial;
    EXPECT_FALSE(decompress(partial, cut, CompressionType::lz4).has_value()) << flags;
  }
}

}  // namespace
}  // namespace dorv::kv_store
