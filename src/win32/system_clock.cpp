#include "win32/system_clock.h"

#include <windows.h>

namespace win32 {

window::LocalTime SystemClock::now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void SystemClock::wait_for_second_after(const window::LocalTime& reading) {
  // A sleep ends up to a timer period after it was asked to (a millisecond while the window
  // holds the raised resolution), so it stops short of the second; the rest is waited by
  // yielding the processor until the same clock that now() reads shows the new second.
  constexpr DWORD woken_late_ms = 2;
  // The tick count and the clock are read apart and step apart: only this far past the
  // second's end has the clock been stopped or set, and a new reading tells.
  constexpr DWORD given_up_ms = 50;
  const window::LocalTime start = now();
  if (!window::same_second(start, reading)) return;  // that second is over already
  const ULONGLONG begun = GetTickCount64();
  const DWORD left = 1000u - static_cast<DWORD>(start.millisecond);
  if (left > woken_late_ms) Sleep(left - woken_late_ms);
  while (now().second == start.second && GetTickCount64() - begun <= left + given_up_ms) Sleep(0);
}

}  // namespace win32
