// What the benchmarks share: plans of a given size, written as the program writes them, and a
// player that only counts.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "storage/entry.h"
#include "window/clock.h"
#include "window/player.h"

namespace bench {

// The nearest-rank percentile `p` (0 to 100) of the values; NaN for none.
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// No generated entry falls in this hour, so a tick at it walks the whole table and matches
// nothing.
inline constexpr int free_hour = 3;

// The time cell as the clock text writes hour and minute ("7:05").
inline std::u16string time_cell(int hour, int minute) {
  const std::u16string text = window::clock_text({2026, 1, 1, hour, minute, 0, 0});
  return text.substr(0, text.rfind(u':'));
}

// An entry in the registered form: nine cells, the days given as a bit set (bit 0 Sunday).
inline std::u16string entry_line(int hour, int minute, unsigned days, bool once) {
  std::u16string line = time_cell(hour, minute);
  for (std::size_t d = 0; d < 7; ++d) {
    line += u',';
    if (days & (1u << d)) line += storage::day_marks[d];
  }
  line += u',';
  line += once ? storage::once_mark : storage::weekly_mark;
  return line;
}

// Every minute of the day on every day, weekly: whichever minute a shifted clock reaches is
// listed, and the walk covers a plan of 1,440 rows.
inline std::vector<std::u16string> every_minute() {
  std::vector<std::u16string> lines;
  for (int h = 0; h < 24; ++h) {
    for (int m = 0; m < 60; ++m) lines.push_back(entry_line(h, m, 0x7f, false));
  }
  return lines;
}

// A plan as a user might keep it: times over the whole day except free_hour, one to seven days
// each, one entry in five a one-time entry.
inline std::vector<std::u16string> make_entries(std::size_t count, std::uint32_t seed = 1) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> hour(0, 22), minute(0, 59);
  std::uniform_int_distribution<unsigned> days(1, 127);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<std::u16string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    int h = hour(random);
    if (h >= free_hour) ++h;
    lines.push_back(entry_line(h, minute(random), days(random), percent(random) < 20));
  }
  return lines;
}

class CountingPlayer : public window::Player {
 public:
  void play(const std::u16string&) override { ++plays; }
  long plays = 0;
};

}  // namespace bench
