// The Win32 window's tests need a screen: under Wine that is an X display, and without one
// Wine would quietly draw nowhere, so the run stops at once instead.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const bool under_wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
  if (under_wine && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) {
    std::fprintf(stderr, "no X display for Wine (DISPLAY is not set)\n");
    return 1;
  }
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  return RUN_ALL_TESTS();
}
