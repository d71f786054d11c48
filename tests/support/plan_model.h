// The weekly plan as its rules describe it, for the suites that drive the scheduler through weeks
// or a year of simulated ticks and compare every tick with what should happen. It is written
// from the rules alone and calls none of the program's code, so that a fault of the program
// cannot hide in it:
//
// - START builds the table from the list: the first nine pieces of a line between its commas go
//   to their own cells, the rest of the line, commas and all, to the tenth;
// - a listed minute is served at the first tick that reads it while the plan is armed, and only
//   then; the minute in which the plan is armed is not served, nor one that a tick has already
//   read;
// - a minute read again after the clock went back by up to three hours is not served again; a
//   reading more than three hours (180 minutes) behind the previous reading or the newest minute
//   served starts afresh;
// - serving a minute walks the table in order: a weekly row sounds when today's cell holds
//   today's mark; a one-time row does too, loses that mark, and writes the table back (rows with
//   eight or more empty cells left out, ten cells each), which becomes the list;
// - registering an entry already listed adds nothing; registering or deleting one stops the plan.
//
// Readings are milliseconds of the local clock since 1970-01-01 0:00; clock.ini is CP932 with
// CR LF after every line, and only the characters a plan of these suites uses are known.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "window/clock.h"

namespace testing_support::plan {

using Ms = std::int64_t;  // a reading of the local clock

constexpr Ms second = 1000, minute = 60 * second, hour = 60 * minute, day = 24 * hour;
constexpr Ms memory_minutes = 180;  // how far back a reading may go and still count as known

inline Ms floor_div(Ms a, Ms b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

inline Ms local(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  namespace chr = std::chrono;
  const chr::sys_days date{chr::year{y} / chr::month{m} / chr::day{d}};
  return chr::duration_cast<chr::milliseconds>(date.time_since_epoch()).count() + h * hour +
         mi * minute + s * second;
}

// The reading as the window's clock hands it over.
inline window::LocalTime local_time(Ms t) {
  namespace chr = std::chrono;
  const chr::sys_time<chr::milliseconds> tp{chr::milliseconds{t}};
  const auto date = chr::floor<chr::days>(tp);
  const chr::year_month_day ymd{date};
  const chr::hh_mm_ss time{tp - date};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count()),
          static_cast<int>(time.subseconds().count())};
}

// 0 for Sunday to 6 for Saturday.
inline int weekday_of(Ms t) {
  namespace chr = std::chrono;
  return static_cast<int>(chr::weekday{
      chr::floor<chr::days>(chr::sys_time<chr::milliseconds>{chr::milliseconds{
          t}})}.c_encoding());
}

inline int minute_of_day(Ms t) { return static_cast<int>(floor_div(t, minute) % 1440); }
inline Ms into_minute(Ms t) { return t - floor_div(t, minute) * minute; }

// A minute of the day as a row's first cell names it: the hour without a leading zero.
inline std::u16string hm(int minute_of_the_day) {
  const int h = minute_of_the_day / 60, m = minute_of_the_day % 60;
  std::u16string text;
  if (h >= 10) text += static_cast<char16_t>(u'0' + h / 10);
  text += static_cast<char16_t>(u'0' + h % 10);
  text += u':';
  text += static_cast<char16_t>(u'0' + m / 10);
  text += static_cast<char16_t>(u'0' + m % 10);
  return text;
}

inline const std::array<std::u16string, 7> marks = {u"日", u"月", u"火", u"水",
                                                    u"木", u"金", u"土"};
inline const std::u16string weekly = u"毎", once = u"単";

inline std::u16string joined(const std::vector<std::u16string>& pieces) {
  std::u16string line;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) line += u',';
    line += pieces[i];
  }
  return line;
}

// A line as registering writes it: the time, the seven day cells (bit d of `days` marks day d,
// Sunday first) and the mode.
inline std::u16string registered(int minute_of_the_day, unsigned days, bool is_once) {
  std::u16string line = hm(minute_of_the_day);
  for (std::size_t d = 0; d < 7; ++d) line += u"," + (days & (1u << d) ? marks[d] : u"");
  return line + u"," + (is_once ? once : weekly);
}

// clock.ini's bytes for these lines.
inline std::string cp932(const std::vector<std::u16string>& lines) {
  static const std::pair<char16_t, const char*> table[] = {
      {u'日', "\x93\xFA"}, {u'月', "\x8C\x8E"}, {u'火', "\x89\xCE"},
      {u'水', "\x90\x85"}, {u'木', "\x96\xD8"}, {u'金', "\x8B\xE0"},
      {u'土', "\x93\x79"}, {u'毎', "\x96\x88"}, {u'単', "\x92\x50"}};
  std::string bytes;
  for (const auto& line : lines) {
    for (char16_t c : line) {
      if (c < 0x80) {
        bytes += static_cast<char>(c);
        continue;
      }
      const auto* found = std::find_if(std::begin(table), std::end(table),
                                       [c](const auto& p) { return p.first == c; });
      EXPECT_NE(found, std::end(table)) << "a character the model does not know";
      if (found != std::end(table)) bytes += found->second;
    }
    bytes += "\r\n";
  }
  return bytes;
}

using Row = std::array<std::u16string, 10>;

struct Model {
  std::vector<std::u16string> list;  // the entry list, which is also clock.ini's lines
  std::vector<Row> table;            // built at START
  bool armed = false;
  std::optional<Ms> last_minute;  // of the latest reading
  std::set<Ms> served;            // minutes walked since the serving last started afresh

  long write_backs = 0;
  long corrections = 0;    // readings more than three hours behind
  long fresh_starts = 0;   // ... of them, those that forgot minutes already served
  long refused_again = 0;  // ticks early in a minute already served that would have sounded

  std::string file() const { return cp932(list); }

  static Row cells(const std::u16string& line) {
    Row row;
    std::size_t start = 0;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::size_t comma = c + 1 < row.size() ? line.find(u',', start) : std::u16string::npos;
      row.at(c) = line.substr(start, comma == std::u16string::npos ? comma : comma - start);
      if (comma == std::u16string::npos) break;
      start = comma + 1;
    }
    return row;
  }

  // START while the clock reads `reading`.
  void start(Ms reading) {
    table.clear();
    for (const auto& line : list) table.push_back(cells(line));
    armed = true;
    // The minute of the latest reading and the minute of the START are already under way: they
    // are passed, not served.
    if (last_minute) served.insert(*last_minute);
    served.insert(floor_div(reading, minute));
  }
  void stop() { armed = false; }
  void add(const std::u16string& line) {
    list.push_back(line);
    armed = false;
  }
  // Registering: an entry already in the file is not added and changes nothing.
  bool register_entry(const std::u16string& line) {
    if (std::find(list.begin(), list.end(), line) != list.end()) return false;
    add(line);
    return true;
  }
  void remove(std::size_t position) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
    armed = false;
  }

  // What a tick at `reading` does; returns the number of signals started.
  int tick(Ms reading) {
    const Ms m = floor_div(reading, minute);
    Ms newest = last_minute.value_or(m);
    if (!served.empty()) newest = std::max(newest, *served.rbegin());
    if (m < newest - memory_minutes) {
      ++corrections;
      if (!served.empty()) ++fresh_starts;
      served.clear();
    }
    last_minute = m;
    if (!armed) return 0;
    if (!served.insert(m).second) {
      if (into_minute(reading) < second && would_sound(reading)) ++refused_again;
      return 0;
    }
    // Minutes this far behind the newest can no longer be read without starting afresh, so
    // forgetting them changes nothing.
    while (*served.begin() < *served.rbegin() - memory_minutes - 20) served.erase(served.begin());
    return walk(reading);
  }

 private:
  bool would_sound(Ms reading) const {
    const std::u16string now = hm(minute_of_day(reading));
    const auto d = static_cast<std::size_t>(weekday_of(reading));
    return std::any_of(table.begin(), table.end(), [&](const Row& row) {
      return row[0] == now && row[1 + d] == marks[d] && (row[8] == weekly || row[8] == once);
    });
  }

  int walk(Ms reading) {
    const std::u16string now = hm(minute_of_day(reading));
    const auto d = static_cast<std::size_t>(weekday_of(reading));
    int plays = 0;
    for (Row& row : table) {
      if (row[0] != now) continue;
      const bool marked = row[1 + d] == marks[d];
      if (row[8] == once) {
        if (marked) {
          ++plays;
          row[1 + d].clear();
        }
        write_back();
      } else if (row[8] == weekly && marked) {
        ++plays;
      }
    }
    return plays;
  }

  void write_back() {
    list.clear();
    for (const Row& row : table) {
      if (std::count(row.begin(), row.end(), u"") >= 8) continue;
      list.push_back(joined({row.begin(), row.end()}));
    }
    ++write_backs;
  }
};

}  // namespace testing_support::plan
