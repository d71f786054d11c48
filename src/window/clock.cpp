#include "window/clock.h"

#include <cstdio>

namespace window {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian), after H. Hinnant's algorithm.
std::int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = static_cast<int>(z - era * 146097);
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400) + (m <= 2 ? 1 : 0);
}

}  // namespace

int weekday(const LocalTime& t) {
  const std::int64_t days = days_from_civil(t.year, t.month, t.day);
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

std::u16string clock_text(const LocalTime& t) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d:%02d:%02d", t.hour, t.minute, t.second);
  return {text, text + length};
}

bool same_second(const LocalTime& a, const LocalTime& b) {
  return minute_number(a) == minute_number(b) && a.second == b.second;
}

std::int64_t minute_number(const LocalTime& t) {
  return days_from_civil(t.year, t.month, t.day) * 1440 + t.hour * 60 + t.minute;
}

LocalTime add_milliseconds(const LocalTime& t, std::int64_t ms) {
  const std::int64_t day_ms = 86'400'000;
  std::int64_t total = days_from_civil(t.year, t.month, t.day) * day_ms +
                       ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond + ms;
  std::int64_t days = total >= 0 ? total / day_ms : -((-total + day_ms - 1) / day_ms);
  std::int64_t rest = total - days * day_ms;
  LocalTime out;
  civil_from_days(days, out.year, out.month, out.day);
  out.millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  out.second = static_cast<int>(rest % 60);
  rest /= 60;
  out.minute = static_cast<int>(rest % 60);
  out.hour = static_cast<int>(rest / 60);
  return out;
}

}  // namespace window
