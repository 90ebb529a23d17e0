// Images: raw RGBA, decoding real and hostile files, the file rule, and the
// read-back commands. PNG files are written here with zlib (an encoder of
// our own, so hostile headers can carry valid checksums); JPEG, BMP and ICO
// files come from GdkPixbuf's own savers.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "fake_host.h"
#include "tarnwick/platform/objects/image.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::platform::objects {
namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

// Appends v with its highest byte first, the order PNG uses for its numbers: 0x0102 becomes 00 00
// 01 02.
void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Appends one PNG chunk: length, four-letter type, data, checksum. The length counts the data
// alone, while the checksum covers type and data. With good_crc false only the lowest bit of the
// checksum is flipped, so the chunk is otherwise well formed.
void chunk(Bytes& out, const char* type, const Bytes& data, bool good_crc = true) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  uLong crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
  put32(out, good_crc ? static_cast<std::uint32_t>(crc) : static_cast<std::uint32_t>(crc) ^ 1u);
}

// An 8-bit RGBA PNG; `declared_*` may lie about the size.
Bytes png(std::uint32_t width, std::uint32_t height, const Bytes& rgba,
          std::uint32_t declared_width = 0, std::uint32_t declared_height = 0,
          bool good_crc = true) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  // A declared size of 0 means the real one is written. The rows below always follow the real
  // size, so `rgba` must hold width * height * 4 bytes whatever the header claims.
  put32(ihdr, declared_width ? declared_width : width);
  put32(ihdr, declared_height ? declared_height : height);
  // Bit depth 8 and colour type 6, which is RGBA, then the default compression, filter and
  // interlace methods.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", ihdr, good_crc);
  Bytes raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Every PNG row starts with a filter byte; 0 leaves the pixels as they are. A row 5 pixels
    // wide takes 1 + 20 bytes.
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + y * width * 4, rgba.begin() + (y + 1) * width * 4);
  }
  // compressBound gives the worst case for the buffer; compress then stores the real length in
  // `size`, and the buffer is cut to it so that no padding lands in the chunk.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

// Repeatable pixel bytes with a varying alpha: the first pixel is 11, 48, 85, 122. As 37 is odd,
// the sequence runs through all 256 values before it repeats, so swapped channels do not go
// unnoticed.
Bytes pattern(std::uint32_t width, std::uint32_t height) {
  Bytes rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return rgba;
}

// The pattern saved by GdkPixbuf in `format` ("jpeg", "bmp", "ico").
Bytes saved(const char* format, int width, int height) {
  Bytes rgba = pattern(width, height);
  // Index 3 is the first alpha byte. Making every pixel opaque lets the bmp and ico cases expect
  // 255 there after decoding.
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    rgba[i] = 255;
  // The pixbuf uses the bytes of `rgba` in place and has no function to free them, so `rgba` must
  // outlive it; width * 4 is the length of a row in bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width,
                                               height, width * 4, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, &error, nullptr);
  g_object_unref(pixbuf);
  EXPECT_TRUE(ok) << (error ? error->message : format);
  g_clear_error(&error);
  // Copied because the buffer belongs to GLib and has to go back through g_free.
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

// A JPEG whose frame header claims another size.
Bytes jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  Bytes jpeg = saved("jpeg", 16, 16);
  // Starts after the two-byte start marker and looks for a baseline (c0) or progressive (c2) frame
  // header. Two length bytes and one precision byte follow the marker, so the height is at i + 5
  // and the width at i + 7, high byte first: 9000 is written as 23 28. The loop bound keeps i + 8
  // inside the data.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header in the saved JPEG";
  return jpeg;
}

// An ICO file whose only entry is `png_data`.
Bytes ico_with(const Bytes& png_data) {
  // The icon directory's header, low bytes first: a reserved 0, type 1 for an icon, and a count of
  // one entry.
  Bytes out{0, 0, 1, 0, 1, 0};
  // A width and height of 0 mean 256 in an icon entry, so a huge size is claimed only by the PNG
  // inside. One colour plane and 32 bits per pixel follow.
  Bytes entry{0, 0, 0, 0, 1, 0, 32, 0};
  auto le32 = [](Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le32(entry, static_cast<std::uint32_t>(png_data.size()));
  // The offset of the image data: 6 bytes of header and 16 for the single entry.
  le32(entry, 22);
  out.insert(out.end(), entry.begin(), entry.end());
  out.insert(out.end(), png_data.begin(), png_data.end());
  return out;
}

TEST(ShellObjectsImage, PngDecodesToTheExactPixels) {
  Bytes rgba = pattern(5, 3);
  auto image = decode_image(png(5, 3, rgba));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width(), 5u);
  EXPECT_EQ(image->height(), 3u);
  // PNG loses nothing, so the bytes must match exactly. As the pattern's alpha varies, colours
  // multiplied by alpha would fail here.
  EXPECT_EQ(image->rgba(), rgba);
}

TEST(ShellObjectsImage, OtherFormatsDecodeWithTheirSize) {
  struct Case {
    const char* format;
    int width, height;
  } cases[] = {{"jpeg", 20, 10}, {"bmp", 7, 9}, {"ico", 16, 16}};
  for (const auto& c : cases) {
    auto image = decode_image(saved(c.format, c.width, c.height));
    ASSERT_TRUE(image) << c.format << ": " << image.error();
    EXPECT_EQ(image->width(), static_cast<std::uint32_t>(c.width)) << c.format;
    EXPECT_EQ(image->height(), static_cast<std::uint32_t>(c.height)) << c.format;
    // Only the amount of pixel data is compared, not the colours, since JPEG does not keep them
    // exactly.
    EXPECT_EQ(image->rgba().size(), std::size_t(c.width) * c.height * 4) << c.format;
    if (std::string(c.format) != "jpeg") {
      EXPECT_EQ(image->rgba()[3], 255) << c.format;
    }
  }
}

TEST(ShellObjectsImage, HostileAndCorruptDataIsAClearError) {
  Bytes good = png(4, 4, pattern(4, 4));
  Bytes garbage_idat = good;
  // The pixel data starts at 41: 8 bytes of signature, 25 for the IHDR chunk and 8 for the length
  // and type of IDAT. The last 12 bytes are the IEND chunk and stay intact, so the file keeps its
  // structure.
  for (std::size_t i = 41; i < garbage_idat.size() - 12; ++i)
    garbage_idat[i] ^= 0x5a;
  Bytes big = png(64, 64, pattern(64, 64));
  Bytes jpeg = saved("jpeg", 64, 64);
  Bytes bmp = saved("bmp", 64, 64);
  Bytes huge_bmp = saved("bmp", 2, 2);
  // A BMP stores its width in bytes 18 to 21, lowest first. Byte 21 is already 0 for a width of 2,
  // so the value read is 0x00010000.
  huge_bmp[18] = 0x00, huge_bmp[19] = 0x00, huge_bmp[20] = 0x01;  // 65536 wide
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"empty", {}, "empty"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
       "unsupported image format"},
      {"svg", Bytes{'<', 's', 'v', 'g', '>'}, "unsupported image format"},
      {"signature only", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "corrupt"},
      {"png cut in its pixel data", Bytes(big.begin(), big.begin() + 200), "incomplete"},
      {"jpeg cut in half", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), "corrupt"},
      {"bmp cut in half", Bytes(bmp.begin(), bmp.begin() + bmp.size() / 2), "corrupt"},
      {"scrambled png data", garbage_idat, "corrupt"},
      {"png with a bad checksum", png(2, 2, pattern(2, 2), 0, 0, false), "corrupt"},
      {"png claiming 100000 x 100000", png(1, 1, pattern(1, 1), 100000, 100000), "too large"},
      {"png claiming 0 wide", png(1, 1, pattern(1, 1), 0xffffffff, 1), "too large"},
      {"png claiming 3000 x 3000", png(1, 1, pattern(1, 1), 3000, 3000), "too large"},
      {"jpeg claiming 60000 x 60000", jpeg_claiming(60000, 60000), "too large"},
      {"jpeg claiming 9000 x 8", jpeg_claiming(9000, 8), "too large"},
      {"bmp claiming 65536 wide", huge_bmp, "too large"},
      {"ico holding a huge png", ico_with(png(1, 1, pattern(1, 1), 50000, 50000)), "too large"},
      {"ico with a truncated directory", Bytes{0, 0, 1, 0, 5, 0, 1, 2, 3}, "corrupt"},
      {"ico entry out of range", ico_with({}), "corrupt"},
      {"too many bytes", Bytes(kMaxEncodedImageBytes + 1, 0x89), "too large"},
  };
  for (const auto& c : cases) {
    auto image = decode_image(c.bytes);
    ASSERT_FALSE(image) << c.name;
    EXPECT_THAT(image.error(), HasSubstr(c.error)) << c.name;
  }
}

// A 2 × 1 image needs 2 * 1 * 4 = 8 bytes, so 7 and 9 are both refused. The large sizes come with
// an empty `rgba` and still expect the size error, not one about the byte count. 4294967296 is
// 2^32, which would turn into 0 if it were cut to 32 bits before the check.
TEST(ShellObjectsImage, NewChecksItsArguments) {
  testing::Objects o;
  struct Case {
    const char* args;
    const char* error;  // nullptr: success
  } cases[] = {
      {R"({"rgba":[1,2,3,4,5,6,7,8],"width":2,"height":1})", nullptr},
      {R"({"rgba":[1,2,3,4,5,6,7],"width":2,"height":1})", "has 7 bytes; a 2 × 1 image needs 8"},
      {R"({"rgba":[1,2,3,4,5,6,7,8,9],"width":2,"height":1})", "9 bytes, at most 8"},
      {R"({"rgba":[1,2,3,256],"width":1,"height":1})", "invalid args `rgba`"},
      {R"({"rgba":[1,2,3,-4],"width":1,"height":1})", "invalid args `rgba`"},
      {R"({"rgba":"AQIDBA==","width":1,"height":1})", "invalid args `rgba`: invalid type: string"},
      {R"({"rgba":[1,2,3,4],"width":"1","height":1})", "invalid args `width`"},
      {R"({"rgba":[1,2,3,4],"width":1.5,"height":1})", "invalid args `width`"},
      {R"({"rgba":[1,2,3,4],"height":1})", "invalid args `width`: missing"},
      {R"({"rgba":[],"width":0,"height":0})", "at least 1 × 1"},
      {R"({"rgba":[],"width":9000,"height":1})", "too large"},
      {R"({"rgba":[],"width":4096,"height":2048})", "too large"},
      {R"({"rgba":[],"width":4294967296,"height":4294967296})", "too large"},
      {R"({"width":1,"height":1})", "invalid args `rgba`: missing"},
  };
  for (const auto& c : cases) {
    auto result = o.call("image|new", c.args);
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << c.args << ": " << result.error();
      // image|new answers with the bare rid, not with an object as menu|new does.
      EXPECT_TRUE(result->is_number_unsigned());
    } else {
      ASSERT_FALSE(result) << c.args;
      EXPECT_THAT(result.error(), HasSubstr(c.error)) << c.args;
    }
  }
}

TEST(ShellObjectsImage, FromBytesThenReadBack) {
  testing::Objects o;
  Bytes rgba = pattern(3, 2);
  json::Json args = json::Json::object();
  args["bytes"] = png(3, 2, rgba);
  ResourceId rid = o.rid("image|from_bytes", args.dump());
  std::string ref = "{\"rid\":" + std::to_string(rid) + "}";
  EXPECT_EQ(*o.call("image|size", ref), json::Json::parse(R"({"width":3,"height":2})"));
  EXPECT_EQ(o.call("image|rgba", ref)->get<Bytes>(), rgba);

  EXPECT_THAT(o.call("image|from_bytes", R"({"bytes":[1,2,3]})").error(),
              HasSubstr("unsupported image format"));
  EXPECT_THAT(o.call("image|from_bytes", R"({"bytes":"iVBORw0KGgo="})").error(),
              HasSubstr("invalid args `bytes`"));
  // Images and tray icons share one range of rids, so an image command can be handed a tray's rid
  // and must say what it found.
  ResourceId tray = o.rid("tray|new", "{}");
  EXPECT_EQ(o.call("image|rgba", "{\"rid\":" + std::to_string(tray) + "}").error(),
            "resource " + std::to_string(tray) + " is a tray icon, not an image");
}

TEST(ShellObjectsImage, FromPathReadsOnlyFilesThePageMayRead) {
  testing::Objects o;
  tarnwick::testing::TempDir temp;
  const auto& folder = temp.path();
  auto write = [&](const char* name, const Bytes& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return folder / name;
  };
  auto allowed = write("allowed.png", png(2, 2, pattern(2, 2)));
  auto other = write("other.png", png(2, 2, pattern(2, 2)));
  auto corrupt = write("corrupt.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2});
  // gone.png is allowed but never written, so it passes the permission check and fails at the
  // read. other.png is the reverse: it exists, but the host refuses it.
  o.host.readable = {allowed, corrupt, folder / "gone.png"};
  struct Case {
    std::string path;
    const char* error;
  } cases[] = {
      {allowed.string(), nullptr},
      {other.string(), "not allowed to read"},
      {"allowed.png", "not allowed to read"},
      {"/etc/passwd", "not allowed to read"},
      {corrupt.string(), "corrupt"},
      {(folder / "gone.png").string(), "cannot read the image"},
  };
  // The host holds absolute paths and looks for an exact match, so the bare name allowed.png is
  // refused although a readable file has that name.
  for (const auto& c : cases) {
    json::Json args = json::Json::object();
    args["path"] = c.path;
    auto result = o.call("image|from_path", args.dump());
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << c.path << ": " << result.error();
    } else {
      ASSERT_FALSE(result) << c.path;
      EXPECT_THAT(result.error(), HasSubstr(c.error)) << c.path;
    }
  }
}

}  // namespace
}  // namespace tarnwick::platform::objects
