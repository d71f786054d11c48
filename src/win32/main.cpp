// The Windows program: one window, whose closing ends it.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "storage/file_system.h"
#include "win32/one_window.h"
#include "win32/play_sound_player.h"
#include "win32/system_clock.h"
#include "win32/win32_form.h"
#include "window/form_table.h"
#include "window/one_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show_command) {
  // The manifest asks for the current look of the controls, which lives in this library.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  win32::FolderClaim claim;
  switch (claim.claim(L".", window::first_window_wait_ms)) {
    case win32::FolderClaim::Outcome::claimed:
      break;
    case win32::FolderClaim::Outcome::handed_over:
      return 0;
    case win32::FolderClaim::Outcome::unreachable: {
      // As show_msg shows its notices; this start has no window of its own to own the box.
      const std::u16string_view text = window::first_window_unreachable_notice;
      const std::u16string_view title = window::msg_title;
      MessageBoxW(nullptr, std::wstring(text.begin(), text.end()).c_str(),
                  std::wstring(title.begin(), title.end()).c_str(), MB_OK);
      return 1;
    }
  }
  // clock.ini and hour.ini are the files of the folder the program was started in.
  std::error_code no_folder;
  storage::SystemFiles files(std::filesystem::current_path(no_folder));
  win32::SystemClock clock;
  win32::PlaySoundPlayer player;
  win32::Win32Form form(files, clock, player);
  claim.publish(form.hwnd());
  form.show(show_command);
  return form.run();
}
