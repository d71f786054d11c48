// The rows that both windows are checked against, the Qt one and the Win32 one, each through its
// own controls: keys typed into the boxes, a choice picked, the list's rows and the keys that
// press a button. A row holds on both unless it says otherwise, and then says why.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "window/form.h"

namespace testing_support {

// The window a row holds on; `both` unless the native controls of one behave otherwise.
enum class Backend { both, qt, win32 };

// The rows of `table` that hold on `backend`.
template <class Row, std::size_t n>
std::vector<Row> rows_on(const Row (&table)[n], Backend backend) {
  std::vector<Row> rows;
  for (const Row& row : table) {
    if (row.holds_on == Backend::both || row.holds_on == backend) rows.push_back(row);
  }
  return rows;
}

// 日,月,火,水,木,金,土,毎 in CP932: the week as the window starts.
inline const std::string every_day_weekly =
    ",\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88";

// Keys typed into the hour box and the minute box against tempting choices, then 登録.
struct TypingCase {
  const char* name;
  std::string hour_ini;
  std::u16string hour, minute;  // the keys typed
  bool dropped;                 // typed with the box's list dropped down
  bool enter;                   // Enter pressed in each box after typing
  std::string time;             // the registered entry's time, as written
  Backend holds_on = Backend::both;
};

inline const std::string tempting_choices = "7,8,9,17\r\n00,05,30,50\r\n\r\n";

inline const TypingCase typing_cases[] = {
    {"a prefix of a longer choice", tempting_choices, u"1", u"5", false, false, "1:5"},
    {"Enter after a prefix", tempting_choices, u"1", u"5", false, true, "1:5"},
    {"a case the choice does not have", "Am,PM\r\nHalf\r\n\r\n", u"a", u"h", false, true, "a:h"},
    {"a whole choice typed", "7,17\r\n05,50\r\n\r\n", u"17", u"05", false, true, "17:05"},
    // The Win32 box keeps the keyboard in its text field while its list is down. Qt's hands
    // the keys to the list it drops, which looks for a choice that begins with them, and Enter
    // takes that choice: there, what is typed goes into the box only while it is closed.
    {"a prefix typed into the dropped list, then Enter", tempting_choices, u"1", u"5", true, true,
     "1:5", Backend::win32},
    {"a case the choice does not have, typed into the dropped list", "Am,PM\r\nHalf\r\n\r\n", u"a",
     u"h", true, true, "a:h", Backend::win32},
};

// A choice picked from a box's list that shows otherwise than its own text: registering takes
// the choice's own text, never the marks it shows with.
inline const std::string long_choice(1'100, '1');  // longer than a choice shows

struct PickCase {
  const char* name;
  std::string hours;      // the second choice is the one picked
  std::u16string shown;   // what the box shows once it is picked
  std::u16string notice;  // the box the registration shows, if any
  std::string line;       // the entry written, if any
  Backend holds_on = Backend::both;
};

inline const PickCase pick_cases[] = {
    {"a choice holding a lone LF", "7,1\n2", u"1↓2", u"時刻に使えない文字が含まれています。", ""},
    {"a choice cut to fit", "7," + long_choice, std::u16string(1'024, u'1') + u"…", u"",
     long_choice + ":30" + every_day_weekly + "\r\n"},
};

// A line of clock.ini and the list's row that shows it.
struct ShownCase {
  const char* name;
  std::string line;      // as the file holds it
  std::u16string shown;  // the list's row
  Backend holds_on = Backend::both;
};

inline const ShownCase shown_cases[] = {
    {"ordinary entry", "7:30,,\x8c\x8e,,,,,,\x96\x88", u"7:30,,月,,,,,,毎"},
    {"duplicated NEC code", "7:31,\x87\x90,,,,,,,\x96\x88", u"7:31,≒,,,,,,,毎"},
    {"IBM codes", "7:32,\xfa\x4a\xfa\x54", u"7:32,Ⅰ￢"},
    {"NEC-selected IBM kanji", "\xed\x40:33", u"纊:33"},
    {"stray byte",
     "7:\x80"
     "34",
     u"7:\uFFFD34"},
    {"lead byte at the end", "7:35\x81", u"7:35\uFFFD"},
    {"lone LF inside the line", "7:36,a\nb", u"7:36,a↓b"},
    {"an ampersand", "7:37,R&R", u"7:37,R&R"},
};

// A key pressed on the control that has the focus, with 7 and 30 in the boxes: whether it
// registers the entry.
enum class Key { return_key, keypad_enter, space };

struct KeyCase {
  const char* name;
  window::Control focus;  // the control Tab walks to
  Key key;
  bool control_held;
  bool registers;
  Backend holds_on = Backend::both;
};

inline const KeyCase key_cases[] = {
    {"Return presses the focused button", window::Control::save, Key::return_key, false, true},
    {"the keypad's Enter presses the focused button", window::Control::save, Key::keypad_enter,
     false, true},
    {"Space presses the focused button", window::Control::save, Key::space, false, true},
    {"Return in the hour box presses no default button", window::Control::Combo1, Key::return_key,
     false, false},
    {"the keypad's Enter in the minute box presses nothing", window::Control::on_time,
     Key::keypad_enter, false, false},
    {"Return on a check box presses nothing", window::Control::Check3, Key::return_key, false,
     false},
    {"Return on an option button presses nothing", window::Control::Option1, Key::return_key, false,
     false},
    {"Return in the list presses nothing", window::Control::on_List, Key::return_key, false, false},
    // On Win32 the dialog manager, which also walks the controls with Tab, presses the focused
    // button on Return whatever else is held down (so it does under Wine); the Qt window takes
    // Return alone as the press.
    {"Control and Return on the button is no press", window::Control::save, Key::return_key, true,
     false, Backend::qt},
};

}  // namespace testing_support
