#include "qt/system_clock.h"

#include <chrono>
#include <ctime>

namespace window::qt {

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

window::LocalTime SystemClock::now() { return local_time(std::chrono::system_clock::now()); }

}  // namespace window::qt
