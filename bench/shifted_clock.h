// The machine's own clock shifted by whole seconds, so that a minute boundary comes every few
// seconds of real time: the timing benchmarks of both windows run on it. The fraction of the
// second stays the real one, which is what the timers work against, and the whole second the
// window reads before each boundary is the last one of a minute, as on the real clock.
#pragma once

#include <cstdint>
#include <functional>

#include "window/clock.h"

#ifdef _WIN32
#include <windows.h>

#include "win32/system_clock.h"
#else
#include <time.h>

#include <chrono>

#include "qt/system_clock.h"
#endif

namespace bench {

#ifdef _WIN32
// Microseconds since 1970 by the system's precise clock, which under Wine is the host's wall
// clock that a recorder outside the program stamps its onsets with.
inline std::int64_t real_us() {
  FILETIME t{};
  GetSystemTimePreciseAsFileTime(&t);
  const std::int64_t ticks =
      static_cast<std::int64_t>(ULARGE_INTEGER{{t.dwLowDateTime, t.dwHighDateTime}}.QuadPart);
  constexpr std::int64_t epoch_ticks = 116'444'736'000'000'000;  // 1601 to 1970, in 100 ns
  return (ticks - epoch_ticks) / 10;
}

inline window::LocalTime local_time(std::int64_t us) {
  ULARGE_INTEGER value{};
  value.QuadPart = static_cast<ULONGLONG>(us * 10 + 116'444'736'000'000'000);
  const FILETIME utc{value.LowPart, value.HighPart};
  FILETIME local{};
  SYSTEMTIME t{};
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

using SystemClock = win32::SystemClock;
#else
// Microseconds since 1970 of the system's wall clock.
inline std::int64_t real_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

inline window::LocalTime local_time(std::int64_t us) {
  return qt::local_time(std::chrono::system_clock::time_point(std::chrono::microseconds(us)));
}

using SystemClock = qt::SystemClock;
#endif

// From `start_us`, a real whole second and a half, real time runs in segments of `segment_s`
// seconds, and at the start of each the clock has jumped 60 - segment_s seconds ahead: segment k
// holds boundary k, `boundary_in_segment_us` (a whole number of seconds and a half) after the
// segment's start.
class ShiftedClock : public window::Clock {
 public:
  ShiftedClock(std::int64_t start_us, std::int64_t segment_s, std::int64_t boundary_in_segment_us)
      : start_us_(start_us),
        segment_us_(segment_s * 1'000'000),
        jump_s_(60 - segment_s),
        boundary_in_segment_us_(boundary_in_segment_us) {
    // At the start the clock reads the second and a half that lies that far before a minute.
    const std::int64_t reads = 60 - (boundary_in_segment_us + 500'000) / 1'000'000;
    const int second = local_time(start_us).second;
    base_s_ = ((reads - second) % 60 + 60) % 60;
  }

  window::LocalTime now() override {
    const std::int64_t real = real_us();
    const window::LocalTime t = reading_at(real);
    if (on_second_0 && t.second == 0 && real >= start_us_) on_second_0(real);
    return t;
  }
  // The whole seconds shifted, the second turns when the real one does.
  void wait_for_second_after(const window::LocalTime& reading) override {
    if (window::same_second(reading_at(real_us()), reading)) {
      system_.wait_for_second_after(system_.now());
    }
  }

  std::int64_t start_us() const { return start_us_; }
  // Real microseconds of boundary k.
  std::int64_t boundary_us(std::int64_t k) const {
    return start_us_ + k * segment_us_ + boundary_in_segment_us_;
  }
  // The segment that holds a real moment at or after the start.
  std::int64_t segment_of(std::int64_t real) const { return (real - start_us_) / segment_us_; }

  // When set: called with the real time of every reading of second 0 from the start on.
  std::function<void(std::int64_t real)> on_second_0;

 private:
  window::LocalTime reading_at(std::int64_t real) const {
    std::int64_t offset = base_s_;
    if (real >= start_us_) offset += jump_s_ * segment_of(real);
    return local_time(real + offset * 1'000'000);
  }

  std::int64_t start_us_, segment_us_, jump_s_, boundary_in_segment_us_, base_s_ = 0;
  SystemClock system_;
};

}  // namespace bench
