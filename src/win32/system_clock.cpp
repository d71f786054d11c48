#include "win32/system_clock.h"

#include <windows.h>

namespace window::win32 {

window::LocalTime SystemClock::now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void SystemClock::wait_for_next_second() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  Sleep(1000u - t.wMilliseconds);
}

}  // namespace window::win32
