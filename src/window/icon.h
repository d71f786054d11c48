// The window's icon as data: 32 x 32 pixels, 8 bits per pixel over a palette of 256 colours,
// drawn here so that every backend (and the Windows icon resource) shows the same picture.
#pragma once

#include <array>
#include <cstdint>

#include "window/form_table.h"

namespace window {

inline constexpr int icon_size = 32;

struct Icon {
  std::array<Rgb, 256> palette{};
  std::array<std::uint8_t, icon_size * icon_size> pixels{};  // palette indices, top row first
  std::array<bool, icon_size * icon_size> opaque{};
};

const Icon& app_icon();

}  // namespace window
