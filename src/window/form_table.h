// The main window as data: every control with its kind, container, geometry in twips, caption,
// font, colour, tab index and initial state. Each window backend builds its widgets from this
// table alone, so no coordinate is written twice; the captions START changes to stand with the
// run states (plan/shared.h), and the font families once more where Qt is told what stands in
// for them (qt/fonts.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace window {

enum class Control {
  Form1,
  on_List,
  nou_t,
  save,
  str,
  del,
  Label1,
  Combo1,
  Frame1,
  Frame2,
  Option1,
  Option2,
  Check1,
  Check2,
  Check3,
  Check4,
  Check5,
  Check6,
  Check7,
  on_time,
  Command1,
  Command2,
  Label2,
  Timer1,
  CommonDialog1,
};

enum class Kind {
  list_box,
  label,
  button,
  combo_box,
  frame,
  option,
  check_box,
  timer,
  file_dialog
};

struct Font {
  std::u16string_view family;
  int centipoints = 0;  // 15.75 pt is 1575
  int weight = 400;     // 400 regular, 700 bold
  int charset = 128;    // Shift-JIS
};

struct Rgb {
  std::uint8_t red, green, blue;
};

enum class Align { left, centre };

struct ControlSpec {
  Control id;
  std::string_view name;
  Kind kind;
  Control container;
  int left, top, width, height;  // twips, from the container's top-left corner
  std::u16string_view caption = {};
  // What a screen reader calls a control whose caption does not say what it is (a box, the
  // list, a label that shows data); empty: the caption is the name.
  std::u16string_view accessible_name = {};
  std::optional<Font> font = {};  // none: the platform's default dialog font
  std::optional<Rgb> text_colour = {};
  Align align = Align::left;
  bool wraps = false;    // a label whose text breaks onto further lines instead of being cut
  int tab_index = -1;    // -1: not in the tab order; else the row's place among the tab stops
  bool checked = false;  // check boxes ticked, option button selected
};

struct FormSpec {
  std::string_view name;
  std::u16string_view caption = {};
  int client_width, client_height;  // twips
};

inline constexpr int twips_per_inch = 1440;

// Twips to device pixels at the given dots per inch, rounded to the nearest pixel.
constexpr int twips_to_pixels(int twips, double dpi) {
  const double pixels = twips * dpi / twips_per_inch;
  return static_cast<int>(pixels + (pixels >= 0 ? 0.5 : -0.5));
}

// The name a screen reader gives the control.
constexpr std::u16string_view accessible_name(const ControlSpec& c) {
  return c.accessible_name.empty() ? c.caption : c.accessible_name;
}

const FormSpec& form_spec();
std::span<const ControlSpec> control_specs();
const ControlSpec& spec_of(Control id);

inline constexpr std::u16string_view msg_title = u"確認！";
inline constexpr std::u16string_view wav_filter = u"*.wav|*.wav|*.*|*.*";

}  // namespace window
