#include "window/clock.h"

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

namespace window {

// Internal linkage, so that another test file may define its own.
static bool operator==(const LocalTime& a, const LocalTime& b) {
  return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.millisecond) ==
         std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.millisecond);
}

static void PrintTo(const LocalTime& t, std::ostream* os) {
  *os << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
      << t.second << "." << t.millisecond;
}

namespace {

struct WeekdayCase {
  LocalTime date;
  int weekday;  // 0 Sunday to 6 Saturday
};

TEST(LocalClockWeekday, DatesOnBothSidesOfTheEpochAndOfLeapDays) {
  const WeekdayCase cases[] = {
      {{1970, 1, 1}, 4},  {{1969, 12, 31}, 3}, {{1900, 1, 1}, 1},   {{2000, 1, 1}, 6},
      {{2000, 2, 29}, 2}, {{2024, 3, 3}, 0},   {{2026, 12, 21}, 1}, {{2100, 3, 1}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.date));
    EXPECT_EQ(weekday(c.date), c.weekday);
  }
}

TEST(LocalClockText, HourWithoutLeadingZeroMinutesAndSecondsWithTwoDigits) {
  const std::pair<LocalTime, std::u16string_view> cases[] = {
      {{2026, 12, 21, 7, 5, 0, 999}, u"7:05:00"}, {{2026, 12, 21, 17, 30, 0}, u"17:30:00"},
      {{2026, 12, 21, 0, 0, 0}, u"0:00:00"},      {{2026, 12, 21, 10, 0, 9}, u"10:00:09"},
      {{2026, 12, 21, 23, 59, 59}, u"23:59:59"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(clock_text(time), text);
}

struct NeighbourCase {
  const char* name;
  LocalTime before, after;  // neighbouring minutes
};

TEST(LocalClockMinuteNumber, NeighbouringMinutesAreOneApartAcrossEveryBoundary) {
  const NeighbourCase cases[] = {
      {"within an hour", {2026, 12, 21, 7, 29, 59, 999}, {2026, 12, 21, 7, 30, 0, 0}},
      {"midnight", {2026, 12, 21, 23, 59}, {2026, 12, 22, 0, 0}},
      {"end of a 30-day month", {2026, 4, 30, 23, 59}, {2026, 5, 1, 0, 0}},
      {"end of February in a common year", {2026, 2, 28, 23, 59}, {2026, 3, 1, 0, 0}},
      {"into a leap day", {2024, 2, 28, 23, 59}, {2024, 2, 29, 0, 0}},
      {"out of a leap day", {2024, 2, 29, 23, 59}, {2024, 3, 1, 0, 0}},
      {"century that is not a leap year", {2100, 2, 28, 23, 59}, {2100, 3, 1, 0, 0}},
      {"end of the year", {2026, 12, 31, 23, 59, 59}, {2027, 1, 1, 0, 0}},
      {"the epoch", {1969, 12, 31, 23, 59}, {1970, 1, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(minute_number(c.after) - minute_number(c.before), 1);
  }
  // Seconds and milliseconds do not move the minute.
  EXPECT_EQ(minute_number({2026, 12, 21, 7, 30, 0, 0}),
            minute_number({2026, 12, 21, 7, 30, 59, 999}));
}

TEST(LocalClockMinuteNumber, AgreesWithAddingMinutesForYears) {
  // Every minute of 2023 to 2025 (a leap year in the middle): one apart each, and the weekday
  // moves on by one exactly at midnight.
  LocalTime t{2023, 1, 1, 0, 0, 0, 0};
  std::int64_t number = minute_number(t);
  int day = weekday(t);
  while (t.year < 2026) {
    const LocalTime next = add_milliseconds(t, 60'000);
    ASSERT_EQ(minute_number(next), number + 1) << ::testing::PrintToString(next);
    const int next_day = weekday(next);
    ASSERT_EQ(next_day, next.hour == 0 && next.minute == 0 ? (day + 1) % 7 : day)
        << ::testing::PrintToString(next);
    t = next;
    number += 1;
    day = next_day;
  }
  EXPECT_EQ(number - minute_number({2023, 1, 1}), (365 + 366 + 365) * 1440);
}

struct AddCase {
  const char* name;
  LocalTime from;
  std::int64_t ms;
  LocalTime to;
};

TEST(LocalClockAddMilliseconds, CarriesIntoEveryField) {
  const AddCase cases[] = {
      {"milliseconds into seconds", {2026, 12, 21, 7, 29, 59, 5}, 995, {2026, 12, 21, 7, 30, 0, 0}},
      {"into the next year", {2026, 12, 31, 23, 59, 59, 999}, 1, {2027, 1, 1, 0, 0, 0, 0}},
      {"into a leap day", {2024, 2, 28, 23, 59, 59, 500}, 500, {2024, 2, 29, 0, 0, 0, 0}},
      {"past February of a common year",
       {2023, 2, 28, 23, 59, 59, 500},
       500,
       {2023, 3, 1, 0, 0, 0, 0}},
      {"back into the old year", {2027, 1, 1, 0, 0, 0, 0}, -1, {2026, 12, 31, 23, 59, 59, 999}},
      {"back before the epoch", {1970, 1, 1, 0, 0, 0, 0}, -1, {1969, 12, 31, 23, 59, 59, 999}},
      {"a whole leap year of days",
       {2024, 1, 1, 12, 0, 0, 0},
       366LL * 86'400'000,
       {2025, 1, 1, 12, 0, 0, 0}},
      {"nothing added", {2026, 12, 21, 7, 30, 0, 5}, 0, {2026, 12, 21, 7, 30, 0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(add_milliseconds(c.from, c.ms), c.to);
  }
}

}  // namespace
}  // namespace window
