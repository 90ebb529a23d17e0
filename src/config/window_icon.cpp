// The default window icon: a blue rounded square with a white mark on the
// window background colour, computed at compile time into a constant array.
#include <array>

#include "tarnwick/config/app_configuration.h"

namespace tarnwick::config {
namespace {

constexpr bool inside_rounded_square(int x, int y) {
  constexpr int lo = 2, hi = 29, radius = 6;
  if (x < lo || x > hi || y < lo || y > hi)
    return false;
  const int cx = x < lo + radius ? lo + radius : (x > hi - radius ? hi - radius : x);
  const int cy = y < lo + radius ? lo + radius : (y > hi - radius ? hi - radius : y);
  const int dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= radius * radius;
}

// A "T": a bar across the top and a stem down the middle.
constexpr bool inside_mark(int x, int y) {
  const bool bar = y >= 8 && y <= 11 && x >= 8 && x <= 23;
  const bool stem = x >= 14 && x <= 17 && y >= 8 && y <= 24;
  return bar || stem;
}

constexpr std::array<std::uint8_t, kIconSize * kIconSize * 4> make_icon() {
  std::array<std::uint8_t, kIconSize * kIconSize * 4> pixels{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      Rgba colour{238, 240, 243, 255};
      if (inside_rounded_square(x, y))
        colour = Rgba{37, 99, 235, 255};
      if (inside_mark(x, y))
        colour = Rgba{255, 255, 255, 255};
      const auto at = static_cast<std::size_t>((y * kIconSize + x) * 4);
      pixels[at] = colour.red;
      pixels[at + 1] = colour.green;
      pixels[at + 2] = colour.blue;
      pixels[at + 3] = colour.alpha;
    }
  }
  return pixels;
}

constexpr auto kIcon = make_icon();

}  // namespace

std::span<const std::uint8_t, kIconSize * kIconSize * 4> default_window_icon() {
  return kIcon;
}

}  // namespace tarnwick::config
