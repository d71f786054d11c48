// A pointer for a headless Wayland compositor, which has no pointing device of its own: a
// virtual pointer (the wlroots protocol) on the compositor of WAYLAND_DISPLAY, driven by lines on
// standard input. The acceptance suite starts it with the compositor and clicks through it.
//
//   porone_wl_pointer
//     prints "ready" once the pointer exists, then for each line read:
//     click X Y WIDTH HEIGHT   moves to (X, Y) of a layout WIDTH x HEIGHT large and clicks the
//                              left button; prints "ok" once the compositor has taken it
//     move X Y WIDTH HEIGHT    moves only
#include <time.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "virtual-pointer-client.h"

namespace {

constexpr std::uint32_t left_button = 0x110;  // BTN_LEFT of the kernel's input codes

struct Globals {
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t /*version*/) {
  auto* found = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !found->seat) {
    found->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    found->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  }
}

void global_remove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

std::uint32_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1'000'000);
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "porone_wl_pointer: no Wayland compositor to connect to\n");
    return 1;
  }
  Globals found;
  const wl_registry_listener listener{global, global_remove};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &found);
  wl_display_roundtrip(display);
  if (!found.manager) {
    std::fprintf(stderr, "porone_wl_pointer: the compositor offers no virtual pointer\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(found.manager, found.seat);
  wl_display_roundtrip(display);
  std::cout << "ready" << std::endl;

  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string what;
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    if (!(words >> what >> x >> y >> width >> height) || (what != "click" && what != "move")) {
      std::cout << "error: " << line << std::endl;
      continue;
    }
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    if (what == "click") {
      zwlr_virtual_pointer_v1_button(pointer, now_ms(), left_button,
                                     WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
      zwlr_virtual_pointer_v1_button(pointer, now_ms(), left_button,
                                     WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    }
    if (wl_display_roundtrip(display) < 0) {
      std::fprintf(stderr, "porone_wl_pointer: the compositor went away\n");
      return 1;
    }
    std::cout << "ok" << std::endl;
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_disconnect(display);
  return 0;
}
