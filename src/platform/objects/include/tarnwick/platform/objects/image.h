// Images held for a page: straight (not premultiplied) RGBA, 8 bits a channel,
// rows top to bottom without padding, so `rgba.size() == 4 * width * height`.
// Every way in is bounded: at most 8192 pixels a side, 4 Mi pixels in all
// (16 MiB of RGBA), and 16 MiB of encoded input; an image beyond that is
// refused before its pixels are allocated.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/platform/objects/resource_table.h"

namespace tarnwick::platform::objects {

inline constexpr std::uint32_t kMaxImageSide = 8192;
inline constexpr std::uint64_t kMaxImagePixels = 4u * 1024 * 1024;
inline constexpr std::uint64_t kMaxEncodedImageBytes = 16u * 1024 * 1024;

class Image final : public Resource {
 public:
  static constexpr std::string_view expected_name = "an image";

  Image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
      : width_(width), height_(height), rgba_(std::move(rgba)) {}

  std::string_view kind_name() const override { return "image"; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> rgba_;
};

// Checks a width and height against the bounds above.
std::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height);

// An image from raw RGBA; the length must be exactly 4 · width · height.
std::expected<Image, std::string> image_from_rgba(std::vector<std::uint8_t> rgba,
                                                  std::uint64_t width, std::uint64_t height);

// Decodes a PNG, JPEG, BMP or ICO file's bytes (told apart by their first
// bytes; other formats are refused).
std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes);

// Reads at most the encoded-input bound from `path` and decodes it.
std::expected<Image, std::string> read_image_file(const std::filesystem::path& path);

}  // namespace tarnwick::platform::objects
