// What the native controls do of their own accord, met the way a user meets it: keys typed
// into the boxes against tempting choices, a long text pasted, clicks in the list and in the
// dropped-down choices, and entries whose bytes are no ordinary characters.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "win32_test_support.h"
// After windows.h, which they need.
#include <commctrl.h>
#include <dlgs.h>

#include "support/case_name.h"
#include "support/control_cases.h"
#include "window/display.h"
#include "window/form_table.h"

namespace {

using testing_support::Backend;
using testing_support::every_day_weekly;
using testing_support::read_bytes;
using testing_support::rows_on;
using testing_support::write_bytes;
using window::Control;
using namespace win32_testing;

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

using testing_support::TypingCase;

class TypingInTheBoxes : public ControlsTest, public ::testing::WithParamInterface<TypingCase> {};
INSTANTIATE_TEST_SUITE_P(, TypingInTheBoxes,
                         ::testing::ValuesIn(rows_on(testing_support::typing_cases,
                                                     Backend::win32)),
                         testing_support::RowName{});

TEST_P(TypingInTheBoxes, KeepsExactlyWhatWasTyped) {
  const TypingCase& c = GetParam();
  write_bytes("hour.ini", c.hour_ini);
  open();
  for (auto [box, keys] :
       {std::pair{Control::Combo1, wide(c.hour)}, {Control::on_time, wide(c.minute)}}) {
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

using testing_support::PickCase;

class PickedChoice : public ControlsTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickedChoice, RegistersTheChoicesOwnText) {
  const PickCase& c = GetParam();
  write_bytes("hour.ini", c.hours + "\r\n00,30\r\n\r\n");
  open();
  pick(Control::Combo1, 1);
  ASSERT_EQ(full_text(hwnd(Control::Combo1)).size(), c.shown.size());
  ASSERT_TRUE(full_text(hwnd(Control::Combo1)) == wide(c.shown));
  pick(Control::on_time, 1);
  click(Control::save);
  if (c.notice.empty()) {
    EXPECT_TRUE(calls.boxes.empty());
    const std::string written = read_bytes("clock.ini");
    EXPECT_TRUE(written == c.line) << "written: " << written.size() << " bytes";
  } else {
    ASSERT_EQ(calls.boxes.size(), 1u);
    EXPECT_TRUE(calls.boxes[0].text == wide(c.notice)) << utf8(calls.boxes[0].text.c_str());
    EXPECT_FALSE(std::filesystem::exists("clock.ini"));
    EXPECT_TRUE(list_items().empty());
  }
}
INSTANTIATE_TEST_SUITE_P(, PickedChoice,
                         ::testing::ValuesIn(rows_on(testing_support::pick_cases, Backend::win32)),
                         testing_support::RowName{});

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

TEST_F(ControlsTest, TheListShowsEachCharacterAndTheFileKeepsItsBytes) {
  const auto cases = rows_on(testing_support::shown_cases, Backend::win32);
  std::string before;
  for (const auto& c : cases) before += c.line + "\r\n";
  write_bytes("clock.ini", before);
  // A choice and a path with duplicated codes show as their characters too.
  write_bytes("hour.ini", "\xed\x40,7\r\n30\r\nC:\\\x87\x90\x80.wav\r\n");
  open();
  const std::vector<std::wstring> shown = rows();
  ASSERT_EQ(shown.size(), cases.size()) << "one row per line";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(shown[i], wide(cases[i].shown));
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

// The real open dialog, seen from its own message loop: a CBT hook finds it as it comes up and a
// thread timer then looks at it every few milliseconds until the test's steps are done.
struct DialogSteps {
  static inline HWND dialog = nullptr;
  static inline int looks = 0;
  static inline std::function<bool(HWND)> step;  // true when done; the dialog is then cancelled
  static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam) {
    wchar_t name[16] = {};
    if (code == HCBT_ACTIVATE && !dialog &&
        GetClassNameW(reinterpret_cast<HWND>(wparam), name, 16) &&
        std::wstring(name) == L"#32770") {
      dialog = reinterpret_cast<HWND>(wparam);
      SetTimer(nullptr, 0, USER_TIMER_MINIMUM, look);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }
  static void CALLBACK look(HWND, UINT, UINT_PTR timer, DWORD) {
    if (!step(dialog) && ++looks < 1000) return;
    KillTimer(nullptr, timer);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  }
};

// The names the dialog's file list shows.
std::vector<std::wstring> listed_names(HWND dialog) {
  std::vector<std::wstring> names;
  HWND view = FindWindowExW(dialog, nullptr, L"SHELLDLL_DefView", nullptr);
  HWND list = view ? FindWindowExW(view, nullptr, WC_LISTVIEWW, nullptr) : nullptr;
  if (!list) list = GetDlgItem(dialog, lst1);
  if (!list) return names;
  const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[MAX_PATH] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = MAX_PATH;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    names.emplace_back(text);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ControlsTest, TheFileDialogOffersWavAndEveryFile) {
  write_bytes("bell.wav", "RIFF");
  write_bytes("chime", "RIFF");
  write_bytes("notes.txt", "");
  open(real_dialogs(calls));
  std::vector<std::wstring> described, listed_wav, listed_all;
  int stage = 0;
  DialogSteps::dialog = nullptr;
  DialogSteps::looks = 0;
  DialogSteps::step = [&](HWND dialog) {
    HWND types = GetDlgItem(dialog, cmb1);
    if (!types) return true;  // no classic controls to drive
    if (stage == 0) {
      const LRESULT count = SendMessageW(types, CB_GETCOUNT, 0, 0);
      if (count <= 0) return false;  // filled once the dialog is up
      for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[64] = {};
        SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        described.emplace_back(text);
      }
      stage = 1;
    }
    if (stage == 1) {
      listed_wav = listed_names(dialog);
      if (listed_wav.empty()) return false;
      // The second choice, as the user picks it from the list of types.
      SendMessageW(types, CB_SETCURSEL, 1, 0);
      for (int notification : {CBN_SELCHANGE, CBN_SELENDOK}) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb1, notification),
                     reinterpret_cast<LPARAM>(types));
      }
      stage = 2;
      return false;
    }
    listed_all = listed_names(dialog);
    return listed_all.size() >= 3;
  };
  HHOOK hook = SetWindowsHookExW(WH_CBT, DialogSteps::hook, nullptr, GetCurrentThreadId());
  const std::u16string path = form->open_file_dialog(u"", window::wav_filter);
  UnhookWindowsHookEx(hook);
  DialogSteps::step = nullptr;
  if (described.empty()) GTEST_SKIP() << "this system's dialog has no classic controls to drive";
  EXPECT_TRUE(path.empty()) << "cancelled";
  EXPECT_EQ(described, (std::vector<std::wstring>{L"*.wav", L"*.*"})) << "described as given";
  EXPECT_EQ(listed_wav, std::vector<std::wstring>{L"bell.wav"});
  EXPECT_EQ(listed_all, (std::vector<std::wstring>{L"bell.wav", L"chime", L"notes.txt"}))
      << "every file, also a name without a dot";
}

}  // namespace
