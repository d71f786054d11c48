#include "qt/system_clock.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace qt {

window::LocalTime local_time(std::chrono::system_clock::time_point moment) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(ms.count() % 1000)};
}

void SystemClock::wait_for_second_after(const window::LocalTime& reading) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto moment = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
  if (!window::same_second(local_time(moment), reading)) return;
  // Measured on the monotonic clock, which a change of the system clock does not move: the wait
  // is never longer than the rest of this second.
  timespec left{0, 1'000'000'000 - now.tv_nsec};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

window::LocalTime SystemClock::now() { return local_time(std::chrono::system_clock::now()); }

}  // namespace qt
