#include "window/icon.h"

#include <cmath>

namespace window {
namespace {

enum Colour : std::uint8_t { clear, face, rim, hand, bell, shine };

// A bell over a small clock face: the program sounds the hour.
Icon draw() {
  Icon icon;
  icon.palette[clear] = {0, 0, 0};
  icon.palette[face] = {255, 250, 235};
  icon.palette[rim] = {0, 0, 128};
  icon.palette[hand] = {200, 30, 30};
  icon.palette[bell] = {230, 170, 30};
  icon.palette[shine] = {255, 230, 140};
  auto put = [&](int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= icon_size || y >= icon_size) return;
    icon.pixels[static_cast<std::size_t>(y * icon_size + x)] = c;
    icon.opaque[static_cast<std::size_t>(y * icon_size + x)] = true;
  };
  for (int y = 0; y < icon_size; ++y) {
    for (int x = 0; x < icon_size; ++x) {
      const double dx = x + 0.5 - 16, dy = y + 0.5 - 17;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r <= 13.5) put(x, y, r >= 11.5 ? rim : face);
    }
  }
  // The bell on top, between two small feet.
  for (int y = 0; y < 6; ++y) {
    for (int x = 16 - 2 - y; x <= 16 + 1 + y; ++x) put(x, y, y == 1 && x < 16 ? shine : bell);
  }
  for (int i = 0; i < 7; ++i) put(16, 17 - i, rim);   // hour hand, to 12
  for (int i = 0; i < 8; ++i) put(16 + i, 17, hand);  // minute hand, to 3
  for (int i = 0; i < 12; ++i) {                      // the twelve hour marks
    const double a = i * 3.14159265358979 / 6;
    put(static_cast<int>(16 + 9.5 * std::sin(a)), static_cast<int>(17 - 9.5 * std::cos(a)), rim);
  }
  for (int x = 6; x < 10; ++x) put(x, 30, rim);
  for (int x = 22; x < 26; ++x) put(x, 30, rim);
  return icon;
}

}  // namespace

const Icon& app_icon() {
  static const Icon icon = draw();
  return icon;
}

}  // namespace window
