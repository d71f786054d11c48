// The window used from the keyboard alone and through a screen reader: which keys press which
// control, which button looks like the default one, what the accessibility interface calls
// each control, and where the keyboard stands after a delete.
#include <oleacc.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/control_cases.h"
#include "win32_test_support.h"
#include "window/form_table.h"

namespace {

using testing_support::read_bytes;
using testing_support::write_bytes;
using window::Control;
using namespace win32_testing;

// 7:30 every day, weekly, in CP932, as the window registers it from start-up's settings.
const std::string seven_thirty =
    "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88\r\n";

constexpr LPARAM key_down = 0x00000001;
constexpr LPARAM key_up = static_cast<LPARAM>(0xC0000001u);
constexpr LPARAM extended = 0x01000000;  // the keypad's Enter is Return with this bit

class KeyboardTest : public Win32FormTest {
 protected:
  // A key pressed and let go where the focus is, through the program's own loop.
  void press(WPARAM key, LPARAM flags = 0) {
    for (const MSG& m : {MSG{GetFocus(), WM_KEYDOWN, key, key_down | flags, 0, {}},
                         MSG{GetFocus(), WM_KEYUP, key, key_up | flags, 0, {}}}) {
      MSG message = m;
      if (!form->translate(message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      pump();
    }
  }
  // Control pressed down or let go: its key message where the focus is, and the keyboard's state
  // as the system keeps it for the thread.
  void hold_control(bool down) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = keys[VK_LCONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
    MSG message{GetFocus(), static_cast<UINT>(down ? WM_KEYDOWN : WM_KEYUP),
                VK_CONTROL, down ? key_down : key_up,
                0,          {}};
    if (!form->translate(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    pump();
  }
  // Presses Tab until the focus is in the control (a box's text field counts as the box).
  void tab_to(Control c) {
    for (int i = 0; i < 30 && !focus_in(c); ++i) press(VK_TAB);
    ASSERT_TRUE(focus_in(c)) << window::spec_of(c).name << " is never reached by Tab";
  }
  bool focus_in(Control c) const {
    HWND focus = GetFocus();
    return focus && (focus == hwnd(c) || GetParent(focus) == hwnd(c));
  }
  // A click of the left button at the middle of a window, as the mouse posts it.
  void click_at(HWND target) {
    RECT r{};
    GetClientRect(target, &r);
    const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
    PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(target, WM_LBUTTONUP, 0, at);
    pump();
  }
  HWND field(Control combo) const {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(hwnd(combo), &info);
    return info.hwndItem;
  }
  // The buttons that carry the default button's frame.
  std::vector<std::string> framed() const {
    std::vector<std::string> out;
    for (const auto& c : window::control_specs()) {
      if (c.kind != window::Kind::button) continue;
      if ((GetWindowLongW(hwnd(c.id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        out.emplace_back(c.name);
      }
    }
    return out;
  }
};

using testing_support::Key;
using testing_support::KeyCase;

class KeyOnTheFocusedControl : public KeyboardTest,
                               public ::testing::WithParamInterface<KeyCase> {};
INSTANTIATE_TEST_SUITE_P(, KeyOnTheFocusedControl,
                         ::testing::ValuesIn(testing_support::rows_on(
                             testing_support::key_cases, testing_support::Backend::win32)),
                         testing_support::RowName{});

TEST_P(KeyOnTheFocusedControl, PressesOnlyAFocusedButton) {
  const KeyCase& c = GetParam();
  write_bytes("hour.ini", "7\r\n30\r\n\r\n");
  open();
  type(Control::Combo1, L"7");
  type(Control::on_time, L"30");
  SetFocus(hwnd(Control::on_List));
  tab_to(c.focus);
  const bool check3 = checked(Control::Check3);
  if (c.control_held) hold_control(true);
  press(c.key == Key::space ? VK_SPACE : VK_RETURN, c.key == Key::keypad_enter ? extended : 0);
  if (c.control_held) hold_control(false);
  EXPECT_TRUE(IsWindow(form->hwnd()));
  EXPECT_TRUE(calls.boxes.empty()) << "no notice came up";
  if (c.registers) {
    EXPECT_EQ(read_bytes("clock.ini"), seven_thirty);
    EXPECT_EQ(window_text(hwnd(Control::str)), L"スタート");
  } else {
    EXPECT_FALSE(std::filesystem::exists("clock.ini")) << "a button was pressed";
    EXPECT_EQ(window_text(hwnd(Control::str)), L"START");
    EXPECT_EQ(checked(Control::Check3), check3);
  }
}

TEST_F(KeyboardTest, EnterPressesAButtonFocusedByAClickAndEscapeClosesNothing) {
  write_bytes("hour.ini", "7\r\n30\r\n\r\n");
  open();
  type(Control::Combo1, L"7");
  type(Control::on_time, L"30");
  click_at(hwnd(Control::save));
  ASSERT_EQ(read_bytes("clock.ini"), seven_thirty);
  // Tuesday unticked without a key or a click, so that the focus stays where the click put it.
  SendMessageW(hwnd(Control::Check3), BM_SETCHECK, BST_UNCHECKED, 0);
  ASSERT_TRUE(focus_in(Control::save));
  press(VK_RETURN);
  EXPECT_EQ(
      read_bytes("clock.ini"),
      seven_thirty + "7:30,\x93\xfa,\x8c\x8e,,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88\r\n");
  press(VK_ESCAPE);
  EXPECT_TRUE(IsWindow(form->hwnd()));
}

// Only the focused button wears the default button's frame, however the focus came or went.
TEST_F(KeyboardTest, NoButtonLooksLikeTheDefaultUnlessItHasTheFocus) {
  open();
  EXPECT_EQ(framed(), std::vector<std::string>{});
  tab_to(Control::save);
  EXPECT_EQ(framed(), std::vector<std::string>{"save"});
  press(VK_TAB);
  EXPECT_EQ(framed(), std::vector<std::string>{"str"}) << "Tab hands the frame on";
  click_at(field(Control::Combo1));
  ASSERT_TRUE(focus_in(Control::Combo1));
  EXPECT_EQ(framed(), std::vector<std::string>{}) << "a click into a box takes the frame away";
  click_at(hwnd(Control::Command2));
  EXPECT_EQ(framed(), std::vector<std::string>{"Command2"}) << "a clicked button has the focus";
  click_at(hwnd(Control::Check2));
  EXPECT_EQ(framed(), std::vector<std::string>{});
  press(VK_TAB);
  press(VK_TAB);
  press(VK_TAB);
  press(VK_TAB);
  press(VK_TAB);
  press(VK_TAB);
  press(VK_TAB);
  ASSERT_TRUE(focus_in(Control::Command1));
  EXPECT_EQ(framed(), std::vector<std::string>{"Command1"});
  press(VK_TAB, 0);
  press(VK_TAB, 0);
  ASSERT_TRUE(focus_in(Control::on_List));
  EXPECT_EQ(framed(), std::vector<std::string>{}) << "Tab into the list takes the frame away";
}

// What the system's accessibility interface tells a screen reader of a window.
struct Accessible {
  std::wstring name;
};

Accessible read_accessible(HWND hwnd) {
  Accessible out;
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&object))) ||
      !object) {
    return out;
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  if (object->get_accName(self, &text) == S_OK && text) out.name = text;
  SysFreeString(text);
  object->Release();
  return out;
}

// The boxes, the list and the two labels that show data are given names of their own through
// the system's annotations (which Wine keeps none of: its accessibility reads every control by
// its window text alone); every other control is named by its caption, its window text.
TEST_F(KeyboardTest, EveryControlHasANameForAScreenReader) {
  write_bytes("hour.ini", "7\r\n30\r\nC:\\chime.wav\r\n");
  clock.set(2026, 12, 21, 7, 5, 0);
  open();
  const std::map<Control, std::wstring> annotated = {
      {Control::on_List, L"予定"}, {Control::nou_t, L"時計"},          {Control::Combo1, L"時"},
      {Control::on_time, L"分"},   {Control::Label2, L"音楽ファイル"},
  };
  for (const auto& c : window::control_specs()) {
    if (c.kind == window::Kind::timer || c.kind == window::Kind::file_dialog) continue;
    SCOPED_TRACE(c.name.data());
    const auto found = annotated.find(c.id);
    if (found != annotated.end()) {
      EXPECT_EQ(calls.names[hwnd(c.id)], found->second);
    } else {
      EXPECT_EQ(calls.names.count(hwnd(c.id)), 0u);
      EXPECT_EQ(read_accessible(hwnd(c.id)).name, wide(c.caption))
          << "the system names it by its caption";
    }
  }
  EXPECT_EQ(calls.names[field(Control::Combo1)], L"時") << "the text field is named as its box";
  EXPECT_EQ(calls.names[field(Control::on_time)], L"分");
  EXPECT_EQ(calls.descriptions[hwnd(Control::nou_t)], L"7:05:00");
  EXPECT_EQ(calls.descriptions[hwnd(Control::Label2)], L"C:\\chime.wav");
  clock.set(2026, 12, 21, 7, 5, 1);
  tick();
  EXPECT_EQ(calls.descriptions[hwnd(Control::nou_t)], L"7:05:01") << "the clock reads the time now";
  click(Control::str);
  EXPECT_EQ(read_accessible(hwnd(Control::str)).name, L"実行中")
      << "START's new caption is its new name";
}

// After 削除 the keyboard keeps its place in the list without choosing anything: the next Down
// chooses the row that took the deleted one's place, or the last row when the last one went.
TEST_F(KeyboardTest, AfterADeleteDownChoosesTheRowThatTookTheDeletedOnesPlace) {
  write_bytes("clock.ini", "A\r\nB\r\nC\r\nD\r\n");
  open();
  HWND list = hwnd(Control::on_List);
  const auto selected = [&] { return SendMessageW(list, LB_GETCURSEL, 0, 0); };
  const auto place = [&] { return SendMessageW(list, LB_GETCARETINDEX, 0, 0); };

  SetFocus(list);
  press(VK_DOWN);
  EXPECT_EQ(selected(), 0) << "from nothing chosen, Down chooses the first row";
  press(VK_DOWN);
  ASSERT_EQ(selected(), 1);
  tab_to(Control::del);
  press(VK_SPACE);
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\nC\r\nD\r\n");
  EXPECT_EQ(selected(), LB_ERR) << "nothing is chosen for the user";
  EXPECT_EQ(place(), 1) << "the keyboard's place is where B stood";
  press(VK_SPACE);
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\nC\r\nD\r\n") << "a second press deletes nothing";

  SetFocus(list);
  press(VK_DOWN);
  EXPECT_EQ(selected(), 1) << "Down chooses C, which now stands where B stood";
  press(VK_DOWN);
  ASSERT_EQ(selected(), 2) << "with a row chosen, Down moves on as always";
  click(Control::del);
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\nC\r\n");
  EXPECT_EQ(place(), 1) << "the last row went: the place is the new last row";
  SetFocus(list);
  press(VK_DOWN);
  EXPECT_EQ(selected(), 1) << "Down chooses the last row, C";
}

}  // namespace
