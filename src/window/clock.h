// The local date and time as the program reads it. The tick decides everything from a reading
// handed in, so tests and benchmarks can drive time instead of waiting for it.
#pragma once

#include <cstdint>
#include <string>

namespace window {

struct LocalTime {
  int year = 1970, month = 1, day = 1;  // civil date, month 1 to 12
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
  // Returns once the second after the one `reading` shows has begun: at once when the clock no
  // longer shows that second, else as soon after the next second begins as the system can wake
  // a thread, at most a second from now. It may return sooner; a new reading tells.
  virtual void wait_for_second_after(const LocalTime& reading) = 0;
};

inline constexpr int ms_per_second = 1000;

// Whether two readings show the same second of the same day.
bool same_second(const LocalTime& a, const LocalTime& b);

// 0 for Sunday to 6 for Saturday.
int weekday(const LocalTime& t);

// The clock text: the 24-hour hour without a leading zero, then two-digit minutes and seconds,
// joined by ":" (7:05:00, 17:30:00).
std::u16string clock_text(const LocalTime& t);

// Minutes since 1970-01-01 0:00 of the local calendar: equal for two readings of one local
// minute, one apart for neighbouring minutes, across midnight and month ends alike.
std::int64_t minute_number(const LocalTime& t);

// Adds milliseconds to a reading, carrying into the calendar.
LocalTime add_milliseconds(const LocalTime& t, std::int64_t ms);

}  // namespace window
