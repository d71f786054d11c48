// Drives the shipped porone.exe from outside, as another program on the desktop can:
//
//   porone_probe run PORONE.EXE  starts it in a fresh folder with an hour.ini and a clock.ini,
//                                checks what the window shows, starts it a second time there
//                                (which must bring the first window back and end), presses END
//                                and checks that the program ends and has written nothing; then
//                                starts it once more and ends the session: the process must end
//   porone_probe wait [DESKTOP]  waits for a running program's window (on the named desktop,
//                                such as a Wine desktop of its own) and prints where it is, as
//                                WIDTHxHEIGHT+X+Y
//   porone_probe close [DESKTOP] presses END in a running program's window
//
// The controls are found by their child-window identifiers, and read by the window messages
// that Windows carries between processes.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "win32/win32_form.h"
#include "window/form_table.h"

namespace {

using win32::Win32Form;
using window::Control;

constexpr DWORD patience_ms = 30000;

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK match(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t name[32] = {};
  GetClassNameW(hwnd, name, 32);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  // The style, not IsWindowVisible: seen from another desktop, no window counts as visible.
  const bool shown = GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE;
  if (std::wstring(name) == L"PoroneForm1" && shown &&
      (search->process == 0 || search->process == process)) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HDESK desktop = nullptr;    // none: the probe's own
std::wstring desktop_name;  // the desktop to look on, once it is there

HWND find_form(DWORD process) {
  if (!desktop_name.empty() && !desktop) {
    desktop = OpenDesktopW(desktop_name.c_str(), 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
    if (!desktop) return nullptr;
  }
  Search search{process, nullptr};
  if (desktop) {
    EnumDesktopWindows(desktop, match, reinterpret_cast<LPARAM>(&search));
  } else {
    EnumWindows(match, reinterpret_cast<LPARAM>(&search));
  }
  return search.found;
}

// The window of another process appears when that process gets to it; this waits for it,
// looking again every 50 ms, for 30 s at most.
HWND wait_for_form(DWORD process) {
  for (DWORD waited = 0; waited < patience_ms; waited += 50) {
    if (HWND form = find_form(process)) return form;
    Sleep(50);
  }
  return nullptr;
}

std::wstring text_of(HWND hwnd) {
  wchar_t text[1024] = {};
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                      nullptr);
  return text;
}

LRESULT ask(HWND hwnd, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(hwnd, message, wparam, lparam, SMTO_BLOCK, 5000, &answer);
  return static_cast<LRESULT>(answer);
}

HWND control(HWND form, Control c) { return GetDlgItem(form, Win32Form::control_id(c)); }

bool press_end(HWND form) {
  HWND end = control(form, Control::Command1);
  if (!end) return false;
  ask(end, BM_CLICK);
  for (DWORD waited = 0; waited < patience_ms && IsWindow(form); waited += 50) Sleep(50);
  return !IsWindow(form);
}

std::wstring windows_path(std::string path) {
  if (!path.empty() && path[0] == '/') {  // a Unix path, reached through Wine's drive Z:
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return std::wstring(path.begin(), path.end());
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int failures = 0;
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "porone_probe: %s\n", what);
    ++failures;
  }
}

int run(const std::string& exe) {
  // hour.ini with 24 hour choices and clock.ini with two entries, in CP932 (月 8C 8E, 金 8B E0,
  // 毎 96 88, 単 92 50).
  std::string hours;
  for (int h = 0; h < 24; ++h) {
    if (h > 0) hours += ',';
    hours += std::to_string(h);
  }
  const std::string hour_ini = hours + "\r\n00,30\r\nC:\\chime.wav\r\n";
  const std::string clock_ini = "7:30,,\x8C\x8E,,,,\x8B\xE0,,\x96\x88\r\n12:00,,,,,,,,\x92\x50\r\n";
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("porone-probe-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "hour.ini", std::ios::binary) << hour_ini;
  std::ofstream(folder / "clock.ini", std::ios::binary) << clock_ini;

  std::wstring command = L"\"" + windows_path(exe) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.wstring().c_str(), &startup, &process)) {
    std::fprintf(stderr, "porone_probe: cannot start the program (error %lu)\n", GetLastError());
    return 1;
  }
  WaitForInputIdle(process.hProcess, patience_ms);
  HWND form = wait_for_form(process.dwProcessId);
  check(form != nullptr, "the window did not appear");
  if (form) {
    check(text_of(form) == L"ポロネ", "the window's title is not ポロネ");
    check(ask(control(form, Control::Combo1), CB_GETCOUNT) == 24,
          "the hour box has not 24 choices");
    check(ask(control(form, Control::on_time), CB_GETCOUNT) == 2,
          "the minute box has not 2 choices");
    check(ask(control(form, Control::on_List), LB_GETCOUNT) == 2, "the list has not 2 entries");
    check(text_of(control(form, Control::Label2)) == L"C:\\chime.wav",
          "the sound path is not shown");
    check(text_of(control(form, Control::nou_t)).find(L':') != std::wstring::npos,
          "the clock does not show the time");
    check(text_of(control(form, Control::str)) == L"START", "START does not read START");

    // A second start in the same folder brings this window back and ends by itself.
    ShowWindow(form, SW_MINIMIZE);
    PROCESS_INFORMATION second{};
    STARTUPINFOW second_startup{};
    second_startup.cb = sizeof second_startup;
    std::wstring second_command = command;
    if (CreateProcessW(nullptr, second_command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.wstring().c_str(), &second_startup, &second)) {
      const bool second_ended = WaitForSingleObject(second.hProcess, patience_ms) == WAIT_OBJECT_0;
      check(second_ended, "a second start in the same folder did not end");
      if (!second_ended) TerminateProcess(second.hProcess, 1);
      DWORD second_code = 1;
      GetExitCodeProcess(second.hProcess, &second_code);
      check(!second_ended || second_code == 0, "the second start did not end with status 0");
      check(!IsIconic(form), "the second start did not bring the first window back");
      CloseHandle(second.hThread);
      CloseHandle(second.hProcess);
    } else {
      check(false, "cannot start the program a second time");
    }
    check(press_end(form), "END did not close the window");
  }
  const bool ended = WaitForSingleObject(process.hProcess, patience_ms) == WAIT_OBJECT_0;
  check(ended, "the program did not end with its window");
  if (!ended) TerminateProcess(process.hProcess, 1);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  check(!ended || code == 0, "the program did not end with status 0");
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  // Started again, it ends with the session as a log-off ends it: the window and the process
  // both go, and leave the folder free.
  PROCESS_INFORMATION session{};
  STARTUPINFOW session_startup{};
  session_startup.cb = sizeof session_startup;
  std::wstring session_command = command;
  if (CreateProcessW(nullptr, session_command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     folder.wstring().c_str(), &session_startup, &session)) {
    WaitForInputIdle(session.hProcess, patience_ms);
    HWND again = wait_for_form(session.dwProcessId);
    check(again != nullptr, "the window did not appear a second time");
    if (again) {
      check(ask(again, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) != 0,
            "the window held the end of the session up");
      ask(again, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
      check(!IsWindow(again), "the end of the session left the window");
    }
    const bool session_ended = WaitForSingleObject(session.hProcess, patience_ms) == WAIT_OBJECT_0;
    check(session_ended, "the process ran on without its window after the end of the session");
    if (!session_ended) TerminateProcess(session.hProcess, 1);
    CloseHandle(session.hThread);
    CloseHandle(session.hProcess);
  } else {
    check(false, "cannot start the program again");
  }

  check(read_all(folder / "hour.ini") == hour_ini, "hour.ini changed");
  check(read_all(folder / "clock.ini") == clock_ini, "clock.ini changed");
  std::error_code ignored;
  check(std::distance(std::filesystem::directory_iterator(folder, ignored),
                      std::filesystem::directory_iterator()) == 2,
        "the program left files behind");
  std::filesystem::remove_all(folder, ignored);
  if (failures == 0) {
    std::printf("porone.exe started, showed its files, ended on END and with the session\n");
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "run" && argc == 3) return run(argv[2]);
  if ((command == "wait" || command == "close") && argc == 3) {
    const std::string name = argv[2];
    desktop_name.assign(name.begin(), name.end());
  }
  if (command == "wait") {
    HWND form = wait_for_form(0);
    if (!form) return 1;
    RECT r{};
    GetWindowRect(form, &r);
    std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
    return 0;
  }
  if (command == "close") return press_end(wait_for_form(0)) ? 0 : 1;
  std::fprintf(stderr, "usage: porone_probe run PORONE.EXE | wait [DESKTOP] | close [DESKTOP]\n");
  return 2;
}
