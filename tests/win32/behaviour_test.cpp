// What the Win32 layer does with the user's clicks and the timer: the files it writes, the
// sound it starts, the dialog and message box it opens, its notice, and the tick's re-arming.
#include "win32_test_support.h"
// After windows.h, which it needs.
#include <dlgs.h>

namespace {

using testing_support::read_bytes;
using testing_support::write_bytes;
using window::Control;
using namespace win32_testing;

// hour.ini and clock.ini as CP932 bytes: 音 is 89 B9, 月 8C 8E, 金 8B E0, 毎 96 88, 単 92 50.
constexpr std::string_view hour_ini = "7,8,9\r\n00,30\r\nC:\\\x89\xB9\\chime.wav\r\n";
constexpr wchar_t sound_path[] = L"C:\\音\\chime.wav";

class BehaviourTest : public Win32FormTest {
 protected:
  // Composes 7:30 on Mondays and Fridays with the boxes, as the user does.
  void compose_monday_and_friday_at_7_30() {
    type(Control::Combo1, L"7");
    pick(Control::on_time, 1);
    for (Control day :
         {Control::Check1, Control::Check3, Control::Check4, Control::Check5, Control::Check7}) {
      click(day);
    }
  }
};

TEST_F(BehaviourTest, StartUpFillsTheControlsFromTheFilesAndPicksNoChoice) {
  write_bytes("hour.ini", hour_ini);
  write_bytes("clock.ini", "7:30,,\x8C\x8E,,,,\x8B\xE0,,\x96\x88\r\n6:00,,,,,,,,\x92\x50\r\n");
  open();
  for (Control c : {Control::Combo1, Control::on_time}) {
    EXPECT_EQ(SendMessageW(hwnd(c), CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(window_text(hwnd(c)), L"");
  }
  EXPECT_EQ(SendMessageW(hwnd(Control::Combo1), CB_GETCOUNT, 0, 0), 3);
  wchar_t choice[16] = {};
  SendMessageW(hwnd(Control::on_time), CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(choice));
  EXPECT_STREQ(choice, L"30");
  EXPECT_EQ(window_text(hwnd(Control::Label2)), sound_path);
  EXPECT_EQ(list_items(), (std::vector<std::wstring>{L"7:30,,月,,,,金,,毎", L"6:00,,,,,,,,単"}));
  EXPECT_EQ(window_text(hwnd(Control::nou_t)), L"7:29:59");
  EXPECT_EQ(window_text(hwnd(Control::str)), L"START");
}

TEST_F(BehaviourTest, AnEntryComposedWithTheControlsIsWrittenArmedAndSoundedOnItsMinute) {
  write_bytes("hour.ini", hour_ini);
  open();
  compose_monday_and_friday_at_7_30();
  click(Control::save);
  EXPECT_EQ(read_bytes("clock.ini"), "7:30,,\x8C\x8E,,,,\x8B\xE0,,\x96\x88\r\n");
  EXPECT_EQ(list_items(), std::vector<std::wstring>{L"7:30,,月,,,,金,,毎"});
  EXPECT_EQ(window_text(hwnd(Control::str)), L"スタート");

  click(Control::str);
  EXPECT_EQ(window_text(hwnd(Control::str)), L"実行中");
  clock.set(2026, 12, 21, 7, 30, 0);  // a Monday
  tick();
  EXPECT_EQ(window_text(hwnd(Control::nou_t)), L"7:30:00");
  EXPECT_EQ(player.played, std::vector<std::u16string>{u"C:\\音\\chime.wav"});
  EXPECT_EQ(read_bytes("clock.ini"), "7:30,,\x8C\x8E,,,,\x8B\xE0,,\x96\x88\r\n");

  clock.set(2026, 12, 22, 7, 30, 0);  // a Tuesday
  tick();
  EXPECT_EQ(player.played.size(), 1u);
}

TEST_F(BehaviourTest, AOneTimeEntryLosesItsDayAndTheListFollowsTheFile) {
  write_bytes("hour.ini", hour_ini);
  open();
  compose_monday_and_friday_at_7_30();
  click(Control::Option2);
  click(Control::save);
  EXPECT_EQ(read_bytes("clock.ini"), "7:30,,\x8C\x8E,,,,\x8B\xE0,,\x92\x50\r\n");
  click(Control::str);
  clock.set(2026, 12, 21, 7, 30, 0);
  tick();
  EXPECT_EQ(player.played.size(), 1u);
  EXPECT_EQ(read_bytes("clock.ini"), "7:30,,,,,,\x8B\xE0,,\x92\x50,\r\n");
  EXPECT_EQ(list_items(), std::vector<std::wstring>{L"7:30,,,,,,金,,単,"});
}

TEST_F(BehaviourTest, DeletingTheSelectedItemRewritesTheFile) {
  write_bytes("clock.ini", "A\r\nB\r\nC\r\n");
  open();
  SendMessageW(hwnd(Control::on_List), LB_SETCURSEL, 1, 0);
  click(Control::del);
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\nC\r\n");
  EXPECT_EQ(list_items(), (std::vector<std::wstring>{L"A", L"C"}));
  click(Control::del);  // nothing is selected now
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\nC\r\n");
}

TEST_F(BehaviourTest, TypedTextStaysWhenTheChoicesAreReplaced) {
  write_bytes("hour.ini", hour_ini);
  open();
  type(Control::Combo1, L"12");
  form->set_items(Control::Combo1, {u"1", u"2"});
  form->add_item(Control::Combo1, u"3");
  EXPECT_EQ(window_text(hwnd(Control::Combo1)), L"12");
  EXPECT_EQ(SendMessageW(hwnd(Control::Combo1), CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(hwnd(Control::Combo1), CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(BehaviourTest, EachTickReArmsTheTimerForJustAfterTheNextWallClockSecond) {
  clock.set(2026, 12, 21, 7, 29, 59, 300);
  open();
  ASSERT_EQ(calls.timers.size(), 1u);
  EXPECT_EQ(calls.timers[0].window, form->hwnd());
  EXPECT_EQ(calls.timers[0].id, Win32Form::timer_id);
  EXPECT_EQ(calls.timers[0].ms, 705u) << "armed from the start-up reading";

  struct Case {
    const char* name;
    int millisecond;
    UINT delay;
  };
  const Case cases[] = {
      {"on time", 5, 1000},
      {"at the very start of a second", 0, 1005},
      {"late by half a second", 505, 500},
      {"at the end of a second", 999, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.set(2026, 12, 21, 7, 30, 1, c.millisecond);
    tick();
    EXPECT_EQ(calls.timers.back().ms, c.delay);
  }
  const std::size_t armed = calls.timers.size();
  SendMessageW(form->hwnd(), WM_TIMER, Win32Form::timer_id + 1, 0);  // not this window's timer
  EXPECT_EQ(calls.timers.size(), armed);
}

TEST_F(BehaviourTest, StartAimsTheTimerAtTheComingMinuteAtOnce) {
  write_bytes("hour.ini", hour_ini);
  clock.set(2026, 12, 21, 7, 29, 59, 300);
  open();
  EXPECT_EQ(calls.timers.back().ms, 705u) << "not armed: just after the next second";
  click(Control::str);
  EXPECT_EQ(calls.timers.back().ms, 680u) << "armed: 20 ms before the minute";
}

TEST_F(BehaviourTest, TheFinerTimerResolutionIsHeldWhileArmedAndGivenBackOnce) {
  using Periods = std::vector<std::pair<bool, UINT>>;
  const std::pair<bool, UINT> begun{true, 1}, ended{false, 1};
  write_bytes("hour.ini", hour_ini);
  open();
  EXPECT_EQ(calls.periods, Periods{}) << "not armed at start-up";
  click(Control::str);
  EXPECT_EQ(calls.periods, Periods{begun});
  tick();
  click(Control::str);  // START again while armed
  tick();
  EXPECT_EQ(calls.periods, Periods{begun}) << "taken once";

  compose_monday_and_friday_at_7_30();
  click(Control::save);  // an edit stops the plan
  EXPECT_EQ(calls.periods, (Periods{begun, ended}));
  tick();
  form.reset();
  EXPECT_EQ(calls.periods, (Periods{begun, ended})) << "given back once";

  struct Case {
    const char* name;
    std::function<void()> close;
  };
  const Case endings[] = {
      {"END", [this] { click(Control::Command1); }},
      {"the window goes", [this] { form.reset(); }},
  };
  for (const Case& c : endings) {
    SCOPED_TRACE(c.name);
    calls.periods.clear();
    open();
    click(Control::str);
    c.close();
    EXPECT_EQ(calls.periods, (Periods{begun, ended}));
    form.reset();
    EXPECT_EQ(calls.periods, (Periods{begun, ended}));
  }

  // START without a sound file shows its notice and arms nothing.
  std::filesystem::remove("hour.ini");
  calls.periods.clear();
  open();
  click(Control::str);
  tick();
  EXPECT_EQ(calls.boxes.size(), 1u);
  EXPECT_EQ(calls.periods, Periods{});
}

TEST_F(BehaviourTest, TheMessageBoxHasOkAloneNoIconAndTheTitle) {
  open();
  click(Control::str);  // no sound file set
  ASSERT_EQ(calls.boxes.size(), 1u);
  EXPECT_EQ(calls.boxes[0].owner, form->hwnd());
  EXPECT_EQ(calls.boxes[0].text, L"音楽ファイル未設定。");
  EXPECT_EQ(calls.boxes[0].title, L"確認！");
  EXPECT_EQ(calls.boxes[0].type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(calls.boxes[0].type & MB_ICONMASK, 0u);
}

TEST_F(BehaviourTest, TheFileDialogGetsTheFilterAnEmptyNameAndKeepsTheFolder) {
  write_bytes("hour.ini", hour_ini);
  open();
  click(Control::Command2);  // cancelled
  ASSERT_EQ(calls.dialogs.size(), 1u);
  const auto& dialog = calls.dialogs[0];
  EXPECT_EQ(dialog.owner, form->hwnd());
  EXPECT_EQ(dialog.filter, std::wstring(L"*.wav\0*.wav\0*.*\0*.*\0\0", 21));
  EXPECT_EQ(dialog.filter_index, 1u) << "*.wav first";
  EXPECT_EQ(dialog.initial_name, L"");
  EXPECT_EQ(dialog.flags & (OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST | OFN_EXPLORER),
            static_cast<DWORD>(OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST | OFN_EXPLORER));
  EXPECT_GE(dialog.max_file, 32768u) << "room for a long path";
  EXPECT_EQ(read_bytes("hour.ini"), hour_ini);
  EXPECT_EQ(window_text(hwnd(Control::Label2)), sound_path);

  // A chosen file is shown and saved as the third line, even if the dialog moved the
  // current directory while it browsed.
  const std::wstring start = current_directory();
  std::filesystem::create_directory("music");
  calls.answer_dialog = [](OPENFILENAMEW& d) {
    SetCurrentDirectoryW(L"music");
    wcscpy(d.lpstrFile, L"D:\\曲 & 音\\鐘,2.wav");
    return TRUE;
  };
  click(Control::Command2);
  EXPECT_EQ(current_directory(), start);
  EXPECT_EQ(window_text(hwnd(Control::Label2)), L"D:\\曲 & 音\\鐘,2.wav");
  EXPECT_EQ(read_bytes("hour.ini"),
            "7,8,9\r\n00,30\r\nD:\\\x8B\xC8 & \x89\xB9\\\x8F\xE0,2.wav\r\n");
  EXPECT_FALSE(std::filesystem::exists("music/hour.ini"));
}

TEST_F(BehaviourTest, ATickWhileTheDialogIsOpenWritesInTheProgramsFolder) {
  write_bytes("hour.ini", hour_ini);
  write_bytes("clock.ini", "7:30,,\x8C\x8E,,,,,,\x92\x50\r\n");
  open();
  click(Control::str);
  std::filesystem::create_directory("elsewhere");
  calls.answer_dialog = [this](OPENFILENAMEW&) {
    SetCurrentDirectoryW(L"elsewhere");
    clock.set(2026, 12, 21, 7, 30, 0);
    SendMessageW(form->hwnd(), WM_TIMER, Win32Form::timer_id, 0);
    EXPECT_EQ(current_directory().substr(current_directory().size() - 9), L"elsewhere")
        << "the dialog's folder is its own again after the tick";
    return FALSE;
  };
  click(Control::Command2);
  EXPECT_EQ(player.played.size(), 1u);
  EXPECT_EQ(read_bytes("clock.ini"), "");  // the spent entry is gone from the program's file
  EXPECT_FALSE(std::filesystem::exists("elsewhere/clock.ini"));
}

TEST_F(BehaviourTest, TheNoticeNeitherWaitsNorTakesTheFocusAndCanBeClosedOrWithdrawn) {
  open();
  form->show_notice(u"clock.ini に書き込めませんでした。");
  pump();
  HWND notice = form->notice();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(IsWindowVisible(notice));
  EXPECT_EQ(window_text(notice), L"確認！");
  EXPECT_EQ(GetWindow(notice, GW_OWNER), form->hwnd());
  EXPECT_TRUE(IsWindowEnabled(form->hwnd())) << "not modal";
  EXPECT_EQ(GetFocus(), hwnd(Control::on_List));
  bool shows_text = false;
  for (HWND c = GetWindow(notice, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    shows_text = shows_text || window_text(c) == L"clock.ini に書き込めませんでした。";
  }
  EXPECT_TRUE(shows_text);

  SendMessageW(GetDlgItem(notice, IDOK), BM_CLICK, 0, 0);
  pump();
  EXPECT_FALSE(IsWindow(notice));
  EXPECT_EQ(form->notice(), nullptr);

  form->show_notice(u"again");
  ASSERT_NE(form->notice(), nullptr);
  SendMessageW(form->notice(), WM_CLOSE, 0, 0);  // its close box
  EXPECT_EQ(form->notice(), nullptr);

  form->show_notice(u"again");
  ASSERT_NE(form->notice(), nullptr);
  notice = form->notice();
  form->show_notice(u"");
  EXPECT_FALSE(IsWindow(notice));
}

TEST_F(BehaviourTest, AReadOnlyClockIniIsReportedByTheNoticeAndTheNextGoodWriteWithdrawsIt) {
  write_bytes("hour.ini", hour_ini);
  write_bytes("clock.ini", "7:30,,\x8C\x8E,,,,,,\x92\x50\r\n7:31,,\x8C\x8E,,,,,,\x92\x50\r\n");
  ASSERT_TRUE(SetFileAttributesW(L"clock.ini", FILE_ATTRIBUTE_READONLY));
  open();
  click(Control::str);
  clock.set(2026, 12, 21, 7, 30, 0);
  tick();
  ASSERT_NE(form->notice(), nullptr);
  EXPECT_EQ(read_bytes("clock.ini"),
            "7:30,,\x8C\x8E,,,,,,\x92\x50\r\n7:31,,\x8C\x8E,,,,,,\x92\x50\r\n");

  ASSERT_TRUE(SetFileAttributesW(L"clock.ini", FILE_ATTRIBUTE_NORMAL));
  clock.set(2026, 12, 21, 7, 31, 0);
  tick();
  EXPECT_EQ(form->notice(), nullptr);
  EXPECT_EQ(read_bytes("clock.ini"), "");
}

TEST_F(BehaviourTest, EndAndTheCloseCommandCloseTheWindowAndWriteNothing) {
  for (bool by_end : {true, false}) {
    SCOPED_TRACE(by_end ? "END" : "the window's close command");
    open();
    if (by_end) {
      click(Control::Command1);
    } else {
      SendMessageW(form->hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
      pump();
    }
    EXPECT_EQ(form->hwnd(), nullptr);
    EXPECT_EQ(form->run(), 0) << "the loop ends at once without its window";
    form.reset();
  }
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

// The real boxes of Windows, closed by the test once they are up. A CBT hook sees each box as
// it is activated, inside the box's own message loop.
struct RealBoxes {
  static inline std::function<void(HWND)> on_box;
  static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE) {
      wchar_t name[16] = {};
      GetClassNameW(reinterpret_cast<HWND>(wparam), name, 16);
      if (std::wstring(name) == L"#32770" && on_box) {
        auto act = std::move(on_box);
        on_box = nullptr;
        act(reinterpret_cast<HWND>(wparam));
      }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }
  RealBoxes() : hook_(SetWindowsHookExW(WH_CBT, hook, nullptr, GetCurrentThreadId())) {}
  ~RealBoxes() {
    UnhookWindowsHookEx(hook_);
    on_box = nullptr;
  }
  HHOOK hook_;
};

TEST_F(BehaviourTest, TheRealMessageBoxShowsOkAloneAndTheClockRunsWhileItIsOpen) {
  win32::Services services = win32::system_services();
  services.set_timer = recording(calls).set_timer;
  open(services);
  RealBoxes boxes;
  std::wstring title;
  std::vector<std::wstring> buttons;
  int icons = 0;
  RealBoxes::on_box = [&](HWND box) {
    title = window_text(box);
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      wchar_t name[16] = {};
      GetClassNameW(c, name, 16);
      const LONG style = GetWindowLongW(c, GWL_STYLE);
      if (!(style & WS_VISIBLE)) continue;
      CharUpperW(name);
      if (std::wstring(name) == L"BUTTON") buttons.push_back(window_text(c));
      if ((style & SS_TYPEMASK) == SS_ICON && SendMessageW(c, STM_GETICON, 0, 0)) ++icons;
    }
    clock.set(2026, 12, 21, 8, 0, 0);
    PostMessageW(form->hwnd(), WM_TIMER, Win32Form::timer_id, 0);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  };
  form->show_msg(u"音楽ファイル未設定。");
  EXPECT_EQ(title, L"確認！");
  EXPECT_EQ(buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_EQ(icons, 0);
  EXPECT_EQ(window_text(hwnd(Control::nou_t)), L"8:00:00") << "the tick ran inside the box";
}

// The open dialog fills its list of file types only once it is up; this runs the test's
// steps from the dialog's own message loop once the list is there (or gives up on it).
struct WhenFilled {
  static inline HWND dialog = nullptr;
  static inline int looks = 0;
  static inline std::function<void(HWND)> act;
  static void CALLBACK look(HWND, UINT, UINT_PTR timer, DWORD) {
    const bool filled = SendMessageW(GetDlgItem(dialog, cmb1), CB_GETCOUNT, 0, 0) > 0;
    if (!filled && ++looks < 500) return;
    KillTimer(nullptr, timer);
    if (filled) {
      act(dialog);
    } else {
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
  }
};

TEST_F(BehaviourTest, TheRealFileDialogOffersTheFilterReturnsThePathAndKeepsTheFolder) {
  std::filesystem::create_directory("sounds");
  write_bytes("sounds/chime.wav", "RIFF");
  const std::wstring chosen = current_directory() + L"\\sounds\\chime.wav";
  open(real_dialogs(calls));
  const std::wstring start = current_directory();
  RealBoxes boxes;
  std::vector<std::wstring> filters;
  bool classic = true;
  WhenFilled::act = [&](HWND dialog) {
    HWND types = GetDlgItem(dialog, cmb1);
    const LRESULT count = SendMessageW(types, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t text[64] = {};
      SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      filters.emplace_back(text);
    }
    HWND name = GetDlgItem(dialog, cmb13) ? GetDlgItem(dialog, cmb13) : GetDlgItem(dialog, edt1);
    SetWindowTextW(name, chosen.c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  };
  RealBoxes::on_box = [&](HWND dialog) {
    if (!GetDlgItem(dialog, cmb1) || (!GetDlgItem(dialog, cmb13) && !GetDlgItem(dialog, edt1))) {
      classic = false;
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    WhenFilled::dialog = dialog;
    WhenFilled::looks = 0;
    SetTimer(nullptr, 0, USER_TIMER_MINIMUM, WhenFilled::look);
  };
  const std::u16string path = form->open_file_dialog(u"", window::wav_filter);
  if (!classic) GTEST_SKIP() << "this system's dialog has no classic controls to drive";
  EXPECT_EQ(filters, (std::vector<std::wstring>{L"*.wav", L"*.*"}));
  EXPECT_EQ(std::wstring(path.begin(), path.end()), chosen);
  EXPECT_EQ(current_directory(), start);
}

}  // namespace
