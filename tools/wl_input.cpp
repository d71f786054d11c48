// A pointer and a keyboard for a headless Wayland compositor, which has no input device of its
// own: a virtual pointer (the wlroots protocol) and a virtual keyboard on the compositor of
// WAYLAND_DISPLAY, driven by lines on standard input. The acceptance suite starts it with the
// compositor and clicks and types through it for the whole session.
//
// The keyboard keeps one map from start to end, which holds every key the suite presses. A tool
// started for each key would hand the compositor a map of its own each time, and the compositor
// may tell a window the new key's modifiers before the map they belong to: the window then reads
// alt+N as N, now and then, on a busy machine.
//
//   porone_wl_input
//     prints "ready" once both exist, then for each line read, and "ok" once the compositor has
//     taken what it asked for:
//     click X Y WIDTH HEIGHT   moves to (X, Y) of a layout WIDTH x HEIGHT large and clicks the
//                              left button
//     move X Y WIDTH HEIGHT    moves only
//     key NAME...              presses and lets go each key, named as xdotool names them
//                              ("Return", "shift+Tab", "alt+n"), 30 ms apart
//     type TEXT                types the rest of the line, 30 ms a character
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "virtual-keyboard-client.h"
#include "virtual-pointer-client.h"

namespace {

constexpr std::uint32_t left_button = 0x110;  // BTN_LEFT of the kernel's input codes
constexpr auto key_gap = std::chrono::milliseconds(30);

struct Globals {
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t /*version*/) {
  auto* found = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !found->seat) {
    found->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    found->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    found->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}

void global_remove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

std::uint32_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1'000'000);
}

// The modifiers a key name may carry, as the real modifiers of the keyboard map below.
const std::map<std::string, std::uint32_t> modifier_masks{
    {"shift", 1u << 0}, {"ctrl", 1u << 2}, {"alt", 1u << 3}, {"super", 1u << 6}};

// The keyboard's map: one key for each symbol, on a level of its own, so that a character is
// typed without a modifier. The modifier keys themselves are there for their real modifiers.
class Keymap {
 public:
  Keymap() {
    std::istringstream named(
        "Return KP_Enter Tab BackSpace Delete Escape Insert Home End Prior Next Up Down Left "
        "Right F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 Shift_L Control_L Alt_L Super_L");
    for (std::string name; named >> name;)
      add(xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS));
    // Printable ASCII and Latin-1: the characters the suite types.
    for (char32_t c = 0x20; c < 0x100; ++c) {
      if (c < 0x7F || c >= 0xA0) add(xkb_utf32_to_keysym(c));
    }
  }

  // The map in the text form that the protocol hands on.
  std::string text() const {
    std::string keycodes, symbols;
    for (const auto& [keysym, code] : codes_) {
      char name[64] = {};
      xkb_keysym_get_name(keysym, name, sizeof name);
      keycodes += "  <K" + std::to_string(code) + "> = " + std::to_string(code) + ";\n";
      symbols += "  key <K" + std::to_string(code) + "> { [ " + name + " ] };\n";
    }
    const auto modifier = [&](const char* real, const char* key) {
      return "  modifier_map " + std::string(real) + " { <K" +
             std::to_string(codes_.at(xkb_keysym_from_name(key, XKB_KEYSYM_NO_FLAGS))) + "> };\n";
    };
    symbols += modifier("Shift", "Shift_L") + modifier("Control", "Control_L") +
               modifier("Mod1", "Alt_L") + modifier("Mod4", "Super_L");
    return "xkb_keymap {\nxkb_keycodes \"porone\" {\n  minimum = 8;\n  maximum = 255;\n" +
           keycodes +
           "};\nxkb_types \"porone\" { include \"complete\" };\n"
           "xkb_compatibility \"porone\" { include \"complete\" };\n"
           "xkb_symbols \"porone\" {\n" +
           symbols + "};\n};\n";
  }

  // The kernel's code of the key for `keysym`, or 0 when the map has none.
  std::uint32_t key(xkb_keysym_t keysym) const {
    const auto found = codes_.find(keysym);
    return found == codes_.end() ? 0 : found->second - 8;  // xkb counts from the kernel's 8
  }

 private:
  void add(xkb_keysym_t keysym) {
    if (keysym != XKB_KEY_NoSymbol && !codes_.count(keysym)) {
      codes_[keysym] = static_cast<std::uint32_t>(9 + codes_.size());
    }
  }

  std::map<xkb_keysym_t, std::uint32_t> codes_;  // xkb keycodes, from 9
};

// Hands the map to the keyboard through a file of its own in memory.
bool give_keymap(zwp_virtual_keyboard_v1* keyboard, const std::string& text) {
  const int fd = memfd_create("porone-keymap", MFD_CLOEXEC);
  if (fd < 0) return false;
  const std::size_t size = text.size() + 1;  // with its closing NUL
  const bool written = ::write(fd, text.c_str(), size) == static_cast<ssize_t>(size);
  if (written) {
    zwp_virtual_keyboard_v1_keymap(keyboard, XKB_KEYMAP_FORMAT_TEXT_V1, fd,
                                   static_cast<std::uint32_t>(size));
  }
  ::close(fd);
  return written;
}

void tap(zwp_virtual_keyboard_v1* keyboard, std::uint32_t key, std::uint32_t modifiers) {
  if (modifiers != 0) zwp_virtual_keyboard_v1_modifiers(keyboard, modifiers, 0, 0, 0);
  zwp_virtual_keyboard_v1_key(keyboard, now_ms(), key, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard, now_ms(), key, WL_KEYBOARD_KEY_STATE_RELEASED);
  if (modifiers != 0) zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
}

// A key named as xdotool names it: its kernel code and its modifiers; false when unknown.
bool named_key(const Keymap& keymap, const std::string& name, std::uint32_t& key,
               std::uint32_t& modifiers) {
  modifiers = 0;
  std::string rest = name;
  for (std::size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
    const auto mask = modifier_masks.find(rest.substr(0, plus));
    if (mask == modifier_masks.end()) return false;
    modifiers |= mask->second;
    rest = rest.substr(plus + 1);
  }
  key = keymap.key(xkb_keysym_from_name(rest.c_str(), XKB_KEYSYM_NO_FLAGS));
  return key != 0;
}

// The code points of a UTF-8 text.
std::vector<char32_t> code_points(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "porone_wl_input: no Wayland compositor to connect to\n");
    return 1;
  }
  Globals found;
  const wl_registry_listener listener{global, global_remove};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &found);
  wl_display_roundtrip(display);
  if (!found.pointers || !found.keyboards || !found.seat) {
    std::fprintf(stderr, "porone_wl_input: the compositor offers no virtual pointer or keyboard\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(found.pointers, found.seat);
  zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(found.keyboards, found.seat);
  const Keymap keymap;
  if (!give_keymap(keyboard, keymap.text())) {
    std::fprintf(stderr, "porone_wl_input: the keyboard map could not be written\n");
    return 1;
  }
  wl_display_roundtrip(display);
  std::cout << "ready" << std::endl;

  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string what;
    words >> what;
    bool understood = true;
    if (what == "click" || what == "move") {
      std::uint32_t x = 0, y = 0, width = 0, height = 0;
      understood = static_cast<bool>(words >> x >> y >> width >> height);
      if (understood) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
        zwlr_virtual_pointer_v1_frame(pointer);
      }
      if (understood && what == "click") {
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), left_button,
                                       WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), left_button,
                                       WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
      }
    } else if (what == "key" || what == "type") {
      // Every key is known before the first is pressed: a line is taken whole or not at all.
      std::vector<std::pair<std::uint32_t, std::uint32_t>> taps;
      if (what == "key") {
        for (std::string name; understood && words >> name;) {
          std::uint32_t key = 0, modifiers = 0;
          understood = named_key(keymap, name, key, modifiers);
          taps.emplace_back(key, modifiers);
        }
      } else {
        const std::string text = line.size() > 5 ? line.substr(5) : std::string();
        for (const char32_t c : code_points(text)) {
          const std::uint32_t key = keymap.key(xkb_utf32_to_keysym(c));
          understood = understood && key != 0;
          taps.emplace_back(key, 0);
        }
      }
      for (std::size_t i = 0; understood && i < taps.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(key_gap);
        tap(keyboard, taps[i].first, taps[i].second);
        wl_display_flush(display);
      }
    } else {
      understood = false;
    }
    if (!understood) {
      std::cout << "error: " << line << std::endl;
      continue;
    }
    if (wl_display_roundtrip(display) < 0) {
      std::fprintf(stderr, "porone_wl_input: the compositor went away\n");
      return 1;
    }
    std::cout << "ok" << std::endl;
  }
  zwp_virtual_keyboard_v1_destroy(keyboard);
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_disconnect(display);
  return 0;
}
