// What the native controls do of their own accord, met the way a user meets it: keys typed
// into the boxes against tempting choices, a long text pasted, clicks in the list and in the
// dropped-down choices, and entries whose bytes are no ordinary characters.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "win32_test_support.h"
#include "window/display.h"

namespace {

using testing_support::read_bytes;
using testing_support::write_bytes;
using window::Control;
using namespace win32_testing;

// 日,月,火,水,木,金,土,毎 in CP932: the week as the window starts.
const std::string every_day_weekly =
    ",\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88";

class ControlsTest : public Win32FormTest {
 protected:
  HWND field(Control combo) const {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(hwnd(combo), &info);
    return info.hwndItem;
  }
  HWND dropped_list(Control combo) const {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(hwnd(combo), &info);
    return info.hwndList;
  }
  // A key pressed and let go in the window that has the focus, through the program's loop as
  // the keyboard's messages come.
  void key(HWND target, UINT vk) {
    SetFocus(target);
    PostMessageW(target, WM_KEYDOWN, vk, 1);
    PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001));
    pump();
  }
  void drop_down(Control combo) {
    SetFocus(field(combo));
    key(field(combo), VK_F4);
    ASSERT_TRUE(SendMessageW(hwnd(combo), CB_GETDROPPEDSTATE, 0, 0));
  }
  // A left click at the middle of a row of a list.
  void click_row(HWND list, int row) {
    RECT r{};
    ASSERT_NE(
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)),
        LB_ERR);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(list, WM_LBUTTONUP, 0, at);
    pump();
  }
  // The rows the list shows, whatever their length.
  std::vector<std::wstring> rows() const {
    std::vector<std::wstring> out;
    HWND list = hwnd(Control::on_List);
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      const auto at = static_cast<WPARAM>(i);
      std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, at, 0)) + 1,
                        L'\0');
      text.resize(static_cast<std::size_t>(
          SendMessageW(list, LB_GETTEXT, at, reinterpret_cast<LPARAM>(text.data()))));
      out.push_back(text);
    }
    return out;
  }
  std::wstring full_text(HWND control) const {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
  }
};

struct TypingCase {
  const char* name;
  std::string hour_ini;
  std::wstring hour, minute;  // the keys typed
  bool dropped;               // typed with the box's list dropped down
  bool enter;                 // Enter pressed in each box after typing
  std::string time;           // the registered entry's time, as written
};

TEST_F(ControlsTest, TheBoxesKeepExactlyWhatWasTyped) {
  const std::string tempting = "7,8,9,17\r\n00,05,30,50\r\n\r\n";
  const TypingCase cases[] = {
      {"a prefix of a longer choice", tempting, L"1", L"5", false, false, "1:5"},
      {"Enter after a prefix", tempting, L"1", L"5", false, true, "1:5"},
      {"a prefix typed into the dropped list, then Enter", tempting, L"1", L"5", true, true, "1:5"},
      {"a case the choice does not have", "Am,PM\r\nHalf\r\n\r\n", L"a", L"h", true, true, "a:h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes("hour.ini", c.hour_ini);
    std::remove("clock.ini");
    open();
    for (auto [box, keys] : {std::pair{Control::Combo1, c.hour}, {Control::on_time, c.minute}}) {
      const LRESULT choices = SendMessageW(hwnd(box), CB_GETCOUNT, 0, 0);
      if (c.dropped) drop_down(box);
      type(box, keys);
      if (c.enter) key(field(box), VK_RETURN);
      // Enter closes the list on some systems only; then it is closed as the next box is used.
      SendMessageW(hwnd(box), CB_SHOWDROPDOWN, FALSE, 0);
      pump();
      EXPECT_EQ(window_text(hwnd(box)), keys);
      EXPECT_EQ(SendMessageW(hwnd(box), CB_GETCOUNT, 0, 0), choices)
          << "nothing typed becomes a choice";
    }
    click(Control::save);
    EXPECT_EQ(read_bytes("clock.ini"), c.time + every_day_weekly + "\r\n");
    form.reset();
  }
}

TEST_F(ControlsTest, PickingAChoiceFillsTheBox) {
  // The hours 7, 17 and a duplicated code (ED 40, 纊).
  write_bytes("hour.ini", "7,17,\xed\x40\r\n00,30\r\n\r\n");
  open();
  drop_down(Control::Combo1);
  click_row(dropped_list(Control::Combo1), 1);
  EXPECT_FALSE(SendMessageW(hwnd(Control::Combo1), CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(window_text(hwnd(Control::Combo1)), L"17") << "a click on a choice";
  key(field(Control::Combo1), VK_DOWN);
  EXPECT_EQ(window_text(hwnd(Control::Combo1)), L"纊") << "the next choice, as its character";
  key(field(Control::on_time), VK_DOWN);
  EXPECT_EQ(window_text(hwnd(Control::on_time)), L"00");
  click(Control::save);
  EXPECT_EQ(read_bytes("clock.ini"), "\xfa\x5c:00" + every_day_weekly + "\r\n")
      << "the character picked is registered in its usual code, as if typed";
}

TEST_F(ControlsTest, APastedLongTextIsNotCut) {
  open();
  const std::wstring long_hour(40'000, L'1');
  ASSERT_TRUE(OpenClipboard(form->hwnd()));
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (long_hour.size() + 1) * sizeof(wchar_t));
  std::copy_n(long_hour.c_str(), long_hour.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
  SetFocus(field(Control::Combo1));
  SendMessageW(field(Control::Combo1), WM_PASTE, 0, 0);
  pump();
  EXPECT_EQ(full_text(hwnd(Control::Combo1)).size(), long_hour.size());
  type(Control::on_time, L"30");
  click(Control::save);
  EXPECT_TRUE(read_bytes("clock.ini") ==
              std::string(long_hour.size(), '1') + ":30" + every_day_weekly + "\r\n");
}

TEST_F(ControlsTest, AfterADeleteOrARefillNothingIsSelected) {
  write_bytes("clock.ini", "A\r\nB\r\nC\r\nD\r\n");
  open();
  HWND list = hwnd(Control::on_List);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR) << "start-up selects nothing";

  click_row(list, 0);
  click(Control::del);
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\nC\r\nD\r\n");
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  click(Control::del);
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\nC\r\nD\r\n") << "a second press deletes nothing";

  click_row(list, 1);
  click(Control::del);
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\nD\r\n");
  click(Control::del);
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\nD\r\n");

  // A refill (as the write-back after a one-time entry does) keeps no selection either.
  click_row(list, 1);
  form->set_items(Control::on_List, {u"B", u"D"});
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  click(Control::del);
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\nD\r\n");
}

TEST_F(ControlsTest, TheDroppedDownChoicesShowAboutTenItems) {
  std::string hour_ini = "7\r\n0";
  for (int m = 1; m < 60; ++m) (hour_ini += ',') += std::to_string(m);
  hour_ini += "\r\n\r\n";
  write_bytes("hour.ini", hour_ini);
  open();
  drop_down(Control::on_time);
  HWND list = dropped_list(Control::on_time);
  RECT shown{};
  GetClientRect(list, &shown);
  const LRESULT item_height = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(item_height, 0);
  const LONG visible = shown.bottom / item_height;
  EXPECT_GE(visible, 8);
  EXPECT_LE(visible, 11);
  key(field(Control::on_time), VK_ESCAPE);
}

struct ShownCase {
  const char* name;
  std::string line;    // as the file holds it
  std::wstring shown;  // the list's row
};

TEST_F(ControlsTest, TheListShowsEachCharacterAndTheFileKeepsItsBytes) {
  const ShownCase cases[] = {
      {"ordinary entry", "7:30,,\x8c\x8e,,,,,,\x96\x88", L"7:30,,月,,,,,,毎"},
      {"duplicated NEC code", "7:31,\x87\x90,,,,,,,\x96\x88", L"7:31,≒,,,,,,,毎"},
      {"IBM codes", "7:32,\xfa\x4a\xfa\x54", L"7:32,Ⅰ￢"},
      {"NEC-selected IBM kanji", "\xed\x40:33", L"纊:33"},
      {"stray byte",
       "7:\x80"
       "34",
       L"7:\uFFFD34"},
      {"lead byte at the end", "7:35\x81", L"7:35\uFFFD"},
      {"lone LF inside the line", "7:36,a\nb", L"7:36,a↓b"},
      {"an ampersand", "7:37,R&R", L"7:37,R&R"},
  };
  std::string before;
  for (const auto& c : cases) before += c.line + "\r\n";
  write_bytes("clock.ini", before);
  // A choice and a path with duplicated codes show as their characters too.
  write_bytes("hour.ini", "\xed\x40,7\r\n30\r\nC:\\\x87\x90\x80.wav\r\n");
  open();
  const std::vector<std::wstring> shown = rows();
  ASSERT_EQ(shown.size(), std::size(cases)) << "one row per line";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(shown[i], cases[i].shown);
  }
  wchar_t choice[8] = {};
  SendMessageW(hwnd(Control::Combo1), CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(choice));
  EXPECT_STREQ(choice, L"纊");
  EXPECT_EQ(window_text(hwnd(Control::Label2)), L"C:\\≒\uFFFD.wav");

  type(Control::Combo1, L"9");
  type(Control::on_time, L"00");
  click(Control::save);
  EXPECT_EQ(read_bytes("clock.ini"), before + "9:00" + every_day_weekly + "\r\n")
      << "every line is written back with its own bytes";

  // Typed, the character is stored in its usual code.
  for (Control box : {Control::Combo1, Control::on_time}) SetWindowTextW(field(box), L"");
  type(Control::Combo1, L"纊");
  type(Control::on_time, L"01");
  click(Control::save);
  EXPECT_EQ(read_bytes("clock.ini"), before + "9:00" + every_day_weekly + "\r\n" + "\xfa\x5c:01" +
                                         every_day_weekly + "\r\n");
}

TEST_F(ControlsTest, AnAbsurdlyLongLineShowsCutAndIsWrittenBackWhole) {
  std::string before = "7:30,";
  before.append(10'000'000, 'x').append("\r\n8:00\r\n");
  write_bytes("clock.ini", before);
  open();
  const std::vector<std::wstring> shown = rows();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].size(), window::display_limit + 1);
  EXPECT_EQ(shown[0].substr(0, 8), L"7:30,xxx");
  EXPECT_EQ(shown[0].back(), static_cast<wchar_t>(window::display_cut_mark));
  EXPECT_EQ(shown[1], L"8:00");
  EXPECT_EQ(form->items(Control::on_List).front().size(), 10'000'005u);

  type(Control::Combo1, L"9");
  click(Control::save);
  EXPECT_TRUE(read_bytes("clock.ini") == before + "9:" + every_day_weekly + "\r\n");
}

}  // namespace
