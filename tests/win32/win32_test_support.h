// The real Win32 window in a temporary folder, with a clock set by the test, the three Win32
// calls that the window reaches through (message box, file dialog, timer) and the sounds it
// starts recorded.
// Tests drive the native controls by window messages and read clock.ini and hour.ini back.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <commdlg.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/file_system.h"
#include "support/fake_form.h"
#include "support/recording_player.h"
#include "support/temp_folder.h"
#include "win32/win32_form.h"

namespace win32_testing {

using win32::Win32Form;
using window::Control;

inline std::wstring wide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

inline std::wstring window_text(HWND hwnd) {
  wchar_t text[1024] = {};
  GetWindowTextW(hwnd, text, 1024);
  return text;
}

inline std::wstring current_directory() {
  wchar_t folder[MAX_PATH * 4] = {};
  GetCurrentDirectoryW(MAX_PATH * 4, folder);
  return folder;
}

// What the window handed to the Win32 calls it reaches through.
struct Calls {
  struct Box {
    HWND owner;
    std::wstring text, title;
    UINT type;
  };
  struct Dialog {
    HWND owner;
    std::wstring filter;  // up to and with the two closing NULs
    std::wstring initial_name;
    DWORD flags, filter_index, max_file;
  };
  struct Timer {
    HWND window;
    UINT_PTR id;
    UINT ms;
  };
  std::vector<Box> boxes;
  std::vector<Dialog> dialogs;
  std::vector<Timer> timers;
  // timeBeginPeriod (true) and timeEndPeriod (false), with their resolution in milliseconds.
  std::vector<std::pair<bool, UINT>> periods;
  // The last annotation of each control: its name, and its description.
  std::map<HWND, std::wstring> names, descriptions;
  // What went to the system's debug output, in order.
  std::vector<std::wstring> debug_output;
  // How the dialog answers; without one it is cancelled.
  std::function<BOOL(OPENFILENAMEW&)> answer_dialog;
};

inline std::wstring filter_of(const wchar_t* filter) {
  std::wstring out;
  if (!filter) return out;
  // The filter ends at the first pair of NULs.
  for (std::size_t i = 0; !(filter[i] == L'\0' && i > 0 && filter[i - 1] == L'\0'); ++i) {
    out.push_back(filter[i]);
  }
  out.push_back(L'\0');
  return out;
}

inline win32::Services recording(Calls& calls) {
  win32::Services services;
  services.message_box = [&calls](HWND owner, const wchar_t* text, const wchar_t* title,
                                  UINT type) {
    calls.boxes.push_back({owner, text, title, type});
    return IDOK;
  };
  services.open_file_name = [&calls](OPENFILENAMEW& dialog) {
    calls.dialogs.push_back({dialog.hwndOwner, filter_of(dialog.lpstrFilter), dialog.lpstrFile,
                             dialog.Flags, dialog.nFilterIndex, dialog.nMaxFile});
    return calls.answer_dialog ? calls.answer_dialog(dialog) : FALSE;
  };
  services.set_timer = [&calls](HWND window, UINT_PTR id, UINT ms) {
    calls.timers.push_back({window, id, ms});
    return id;
  };
  services.time_begin_period = [&calls](UINT ms) {
    calls.periods.emplace_back(true, ms);
    return MMRESULT{TIMERR_NOERROR};
  };
  services.time_end_period = [&calls](UINT ms) {
    calls.periods.emplace_back(false, ms);
    return MMRESULT{TIMERR_NOERROR};
  };
  services.annotate = [&calls](HWND control, bool description, const std::wstring& text) {
    (description ? calls.descriptions : calls.names)[control] = text;
    return true;
  };
  services.debug_output = [&calls](const wchar_t* text) { calls.debug_output.emplace_back(text); };
  return services;
}

inline std::string utf8(const wchar_t* text) {
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 1) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), needed, nullptr, nullptr);
  out.pop_back();  // the terminating NUL
  return out;
}

// The system's own file dialog, but never its message box: a box that a test meets fails the
// test at once with its text, where the real one would wait for a click that never comes.
inline win32::Services real_dialogs(Calls& calls) {
  win32::Services services = win32::system_services();
  services.set_timer = recording(calls).set_timer;
  services.message_box = [](HWND, const wchar_t* text, const wchar_t*, UINT) {
    ADD_FAILURE() << "a message box that no step waits for: \"" << utf8(text) << "\"";
    return IDOK;
  };
  return services;
}

// The last resort against a real box or dialog that a test's own steps fail to close: once the
// time is up, each one of this thread still open is closed and the test fails with its text,
// instead of waiting for the suite's timeout. Its timer runs in any loop, a box's own too.
class BoxDeadline {
 public:
  explicit BoxDeadline(UINT ms) : timer_(SetTimer(nullptr, 0, ms, expire)) {}
  ~BoxDeadline() { KillTimer(nullptr, timer_); }
  BoxDeadline(const BoxDeadline&) = delete;
  BoxDeadline& operator=(const BoxDeadline&) = delete;

 private:
  static BOOL CALLBACK close_box(HWND window, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    wchar_t text[1024] = {};
    // A message box holds its text in the static control 0xFFFF; a dialog has its title.
    const bool message_box = GetDlgItemTextW(window, 0xFFFF, text, 1024) > 0;
    if (!message_box) GetWindowTextW(window, text, 1024);
    ADD_FAILURE() << "a box left open: \"" << utf8(text) << "\"";
    PostMessageW(window, WM_COMMAND, message_box ? IDOK : IDCANCEL, 0);
    return TRUE;
  }
  static void CALLBACK expire(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), close_box, 0);
  }
  UINT_PTR timer_;
};

class Win32FormTest : public ::testing::Test {
 protected:
  // Opens the window on the files the test has written, as the program starts.
  void open(win32::Services services) {
    form = std::make_unique<Win32Form>(files, clock, player, std::move(services));
    ASSERT_NE(form->hwnd(), nullptr);
    form->show();
    pump();
  }
  void open() { open(recording(calls)); }

  // Takes every message that is waiting, as the program's loop would.
  void pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      if (form && form->translate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  HWND hwnd(Control c) const { return form->control(c); }
  void click(Control c) {
    SendMessageW(hwnd(c), BM_CLICK, 0, 0);
    pump();
  }
  bool checked(Control c) const { return SendMessageW(hwnd(c), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // Types into the text field of a combo box, one character at a time.
  void type(Control combo, std::wstring_view text) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(hwnd(combo), &info));
    SetFocus(info.hwndItem);
    for (wchar_t c : text) SendMessageW(info.hwndItem, WM_CHAR, c, 1);
    pump();
  }
  // Picks a choice from a combo box's list, as the user does with the mouse.
  void pick(Control combo, int index) {
    HWND box = hwnd(combo);
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(GetParent(box), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(box));
    pump();
  }
  std::vector<std::wstring> list_items() const {
    std::vector<std::wstring> out;
    HWND list = hwnd(Control::on_List);
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t text[512] = {};
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  }
  // Delivers the timer's tick at the clock's present reading.
  void tick() {
    SendMessageW(form->hwnd(), WM_TIMER, Win32Form::timer_id, 0);
    pump();
  }

  testing_support::TempFolder folder;
  BoxDeadline deadline{30'000};
  testing_support::FakeClock clock;
  storage::SystemFiles files{std::filesystem::current_path()};  // as the program takes its folder
  Calls calls;
  testing_support::RecordingPlayer player;
  std::unique_ptr<Win32Form> form;
};

}  // namespace win32_testing
