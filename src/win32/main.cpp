// The Windows program: one window, whose closing ends it.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "schedule/file_system.h"
#include "win32/system_clock.h"
#include "win32/win32_form.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show_command) {
  // The manifest asks for the current look of the controls, which lives in this library.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  schedule::SystemFiles files;
  window::win32::SystemClock clock;
  window::win32::Win32Form form(files, clock);
  form.show(show_command);
  return form.run();
}
