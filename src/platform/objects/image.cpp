// Images: the bounds, raw RGBA, and decoding through GdkPixbuf's loaders.
//
// Decoding is done in memory by a loader of the type the first bytes name
// (PNG, JPEG, BMP, ICO), never by guessing among every installed loader. The
// image's size is learnt before its pixels are allocated: from the header for
// PNG, BMP and each ICO entry, and for every format from the loader's
// "size-prepared" signal, where an oversized image is stopped by asking the
// loader for a size of 0 × 0 (the loaders' convention for "stop, allocate
// nothing more"). The loaders accept a cut-off file and leave the missing
// rows blank, so the rows they report filled are counted and a picture with
// any row missing is refused.
#include "tarnwick/platform/objects/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "tarnwick/platform/glib/owned.h"

namespace tarnwick::platform::objects {
namespace {

struct Size {
  std::uint64_t width, height;
};

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at + 3]} << 24) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 1]} << 8) | b[at];
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint64_t magnitude(std::uint32_t value) {
  auto s = static_cast<std::int32_t>(value);
  return s < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(s)) : value;
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

std::optional<Size> png_size(std::span<const std::uint8_t> b) {
  if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  return Size{be32(b, 16), be32(b, 20)};
}

// A DIB header (BMP files after their 14-byte file header, ICO entries).
std::optional<Size> dib_size(std::span<const std::uint8_t> b, std::size_t at) {
  if (b.size() < at + 12)
    return std::nullopt;
  std::uint32_t header = le32(b, at);
  if (header == 12)
    return Size{le16(b, at + 4), le16(b, at + 6)};
  if (header < 40 || b.size() < at + 12)
    return std::nullopt;
  return Size{magnitude(le32(b, at + 4)), magnitude(le32(b, at + 8))};
}

// The largest size any entry of an ICO (or CUR) file declares inside its data.
std::expected<Size, std::string> ico_size(std::span<const std::uint8_t> b) {
  std::uint16_t count = le16(b, 4);
  if (count == 0 || b.size() < 6 + std::size_t{count} * 16)
    return std::unexpected(std::string("the image data is corrupt: truncated icon directory"));
  Size largest{0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = 6 + i * 16;
    std::uint64_t offset = le32(b, entry + 12);
    if (offset >= b.size())
      return std::unexpected(std::string("the image data is corrupt: icon entry out of range"));
    auto data = b.subspan(offset);
    std::optional<Size> size =
        starts_with(data, kPngSignature) ? png_size(data) : dib_size(b, offset);
    if (!size)
      return std::unexpected(std::string("the image data is corrupt: unreadable icon entry"));
    largest.width = std::max(largest.width, size->width);
    largest.height = std::max(largest.height, size->height);
  }
  return largest;
}

// Whether a JPEG's last scan is followed by its end marker: the JPEG decoder
// pads a cut-off file with grey instead of failing. Scan data escapes every
// 0xff byte, so an end marker after the last scan header is the real one.
bool jpeg_complete(std::span<const std::uint8_t> b) {
  std::size_t last_scan = 0;
  for (std::size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xff && b[i + 1] == 0xda)
      last_scan = i;
  if (last_scan == 0)
    return false;
  for (std::size_t i = last_scan + 2; i + 1 < b.size(); ++i)
    if (b[i] == 0xff && b[i + 1] == 0xd9)
      return true;
  return false;
}

struct Format {
  const char* loader;  // GdkPixbuf's name of the format
  std::optional<Size> header_size;
};

std::expected<Format, std::string> sniff(std::span<const std::uint8_t> b) {
  if (starts_with(b, kPngSignature)) {
    auto size = png_size(b);
    if (!size)
      return std::unexpected(std::string("the image data is corrupt: no PNG header"));
    return Format{"png", size};
  }
  if (b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) {
    if (!jpeg_complete(b))
      return std::unexpected(std::string("the image data is corrupt: the JPEG data is cut off"));
    return Format{"jpeg", std::nullopt};
  }
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') {
    auto size = dib_size(b, 14);
    if (!size)
      return std::unexpected(std::string("the image data is corrupt: no BMP header"));
    return Format{"bmp", size};
  }
  if (b.size() >= 6 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2) && b[3] == 0) {
    auto size = ico_size(b);
    if (!size)
      return std::unexpected(size.error());
    return Format{"ico", *size};
  }
  return std::unexpected(
      std::string("unsupported image format (expected PNG, JPEG, BMP or ICO data)"));
}

struct LoaderState {
  bool too_large = false;
  std::string size_error;
  std::vector<bool> rows_done;  // rows the loader has filled in
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* state = static_cast<LoaderState*>(data);
  if (auto checked = check_image_size(width < 0 ? 0 : width, height < 0 ? 0 : height); !checked) {
    state->too_large = true;
    state->size_error = checked.error();
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

void on_area_prepared(GdkPixbufLoader* loader, gpointer data) {
  auto* state = static_cast<LoaderState*>(data);
  if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
    state->rows_done.assign(static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf)), false);
}

void on_area_updated(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
  auto* state = static_cast<LoaderState*>(data);
  for (int row = std::max(y, 0); row < y + height; ++row)
    if (static_cast<std::size_t>(row) < state->rows_done.size())
      state->rows_done[static_cast<std::size_t>(row)] = true;
}

// The pixbuf's pixels as tight straight RGBA.
std::expected<Image, std::string> to_image(GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return std::unexpected(std::string("unsupported pixel layout in the image"));
  auto owned = gdk_pixbuf_get_has_alpha(pixbuf)
                   ? glib::retain(pixbuf)
                   : glib::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  if (owned == nullptr)
    return std::unexpected(std::string("the image could not be converted to RGBA"));
  GdkPixbuf* with_alpha = owned.get();
  int width = gdk_pixbuf_get_width(with_alpha);
  int height = gdk_pixbuf_get_height(with_alpha);
  if (auto checked = check_image_size(width, height); !checked)
    return std::unexpected(checked.error());
  int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guint8* pixels = gdk_pixbuf_read_pixels(with_alpha);
  std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> rgba(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(rgba.data() + row * y, pixels + static_cast<std::size_t>(stride) * y, row);
  return Image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
               std::move(rgba));
}

}  // namespace

std::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0)
    return std::unexpected("an image must be at least 1 × 1 pixel (got " + std::to_string(width) +
                           " × " + std::to_string(height) + ")");
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
    return std::unexpected("the image is too large: " + std::to_string(width) + " × " +
                           std::to_string(height) + " pixels (at most " +
                           std::to_string(kMaxImageSide) + " a side and " +
                           std::to_string(kMaxImagePixels) + " in all)");
  return {};
}

std::expected<Image, std::string> image_from_rgba(std::vector<std::uint8_t> rgba,
                                                  std::uint64_t width, std::uint64_t height) {
  if (auto checked = check_image_size(width, height); !checked)
    return std::unexpected(checked.error());
  std::uint64_t expected = 4 * width * height;
  if (rgba.size() != expected)
    return std::unexpected("the RGBA data has " + std::to_string(rgba.size()) + " bytes; a " +
                           std::to_string(width) + " × " + std::to_string(height) +
                           " image needs " + std::to_string(expected));
  return Image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
               std::move(rgba));
}

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.empty())
    return std::unexpected(std::string("the image data is empty"));
  if (bytes.size() > kMaxEncodedImageBytes)
    return std::unexpected("the image data is too large: " + std::to_string(bytes.size()) +
                           " bytes (at most " + std::to_string(kMaxEncodedImageBytes) + ")");
  auto format = sniff(bytes);
  if (!format)
    return std::unexpected(format.error());
  if (format->header_size) {
    if (auto checked = check_image_size(format->header_size->width, format->header_size->height);
        !checked)
      return std::unexpected(checked.error());
  }

  glib::Error error;
  auto owned = glib::adopt(gdk_pixbuf_loader_new_with_type(format->loader, error.out()));
  if (owned == nullptr)
    return std::unexpected(error.message("no decoder for this image format"));
  GdkPixbufLoader* loader = owned.get();
  LoaderState state;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &state);
  g_signal_connect(loader, "area-prepared", G_CALLBACK(on_area_prepared), &state);
  g_signal_connect(loader, "area-updated", G_CALLBACK(on_area_updated), &state);
  bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), error.out());
  if (!written) {
    std::string text = error.message("the image data is corrupt");
    gdk_pixbuf_loader_close(loader, nullptr);
    return std::unexpected(state.too_large ? state.size_error
                                           : "the image data is corrupt: " + text);
  }
  bool closed = gdk_pixbuf_loader_close(loader, error.out());
  if (state.too_large)
    return std::unexpected(state.size_error);
  if (!closed)
    return std::unexpected("the image data is corrupt: " + error.message("incomplete image"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);  // owned by the loader
  if (pixbuf == nullptr)
    return std::unexpected(std::string("the image data is corrupt: no picture in it"));
  // The loaders hand out what they got of a cut-off file; only a whole
  // picture is an image.
  if (state.rows_done.empty() ||
      std::find(state.rows_done.begin(), state.rows_done.end(), false) != state.rows_done.end())
    return std::unexpected(std::string("the image data is corrupt: the picture is incomplete"));
  return to_image(pixbuf);
}

std::expected<Image, std::string> read_image_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  if (!file || error)
    return std::unexpected("cannot read the image " + path.string());
  if (size > kMaxEncodedImageBytes)
    return std::unexpected("the image file is too large: " + std::to_string(size) +
                           " bytes (at most " + std::to_string(kMaxEncodedImageBytes) + ")");
  // Read at most one byte past the bound, in case the file grew meanwhile.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (file.bad())
    return std::unexpected("cannot read the image " + path.string());
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return decode_image(bytes);
}

}  // namespace tarnwick::platform::objects
