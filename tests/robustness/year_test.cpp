// A year of the armed plan, tick by tick, under a clock that behaves as a desktop's clock does:
// ticks late by a little and now and then by a lot, an event loop that stalls, a machine that
// sleeps and wakes, clock steps both ways (small ones, corrections of hours, daylight saving
// time) and a user who edits the plan and arms it again every week. Every tick is checked
// against the plan model of the tests, written from the rules alone: the signals it starts, and
// after each write-back the list and clock.ini byte for byte.
//
// The ticks are dense (every second, as the timer gives them) from 15 s before each listed
// minute to its end, and sparse elsewhere (a reading every 1 to 58 s, so that no minute goes
// unread), which keeps a year to a few million ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "editing/editing.h"
#include "plan/startup.h"
#include "scheduler/scheduler.h"
#include "support/fake_form.h"
#include "support/plan_model.h"
#include "support/test_files.h"

namespace {

using window::Control;
using namespace testing_support::plan;

std::string stamp(Ms t) {
  const auto lt = local_time(t);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", lt.year, lt.month, lt.day,
                lt.hour, lt.minute, lt.second, lt.millisecond);
  return text;
}

// Never listed, so that the weekly edits and the arming happen outside any listed minute.
const int edit_minute = 20 * 60 + 7;

std::vector<std::u16string> first_plan(std::mt19937& random) {
  std::vector<std::u16string> plan = {
      u"7:30,,月,,,,金,,毎",
      u"12:00,日,月,火,水,木,金,土,単",
      u"2:30,日,,,,,,,毎",  // in the hour that daylight saving time skips and repeats
      u"2:30,日,,,,,,,単",
      u"0:00,日,月,火,水,木,金,土,毎",
      u"23:59,日,月,火,水,木,金,土,毎",
      u"07:30,,月,,,,,,毎",  // a leading zero: never sounds
      u"9:15,,月,火,,,,,x",  // a foreign mode: never sounds
      u"9:16,月,,,,,,,毎",   // Monday's mark in Sunday's cell: never sounds
      u"10:00,,月,,,,,",     // no mode cell and one mark: dropped by the first write-back
      u"10:01,,月,火,,,,",   // no mode cell and two marks: kept, never sounds
      u"11:11,,,,,,,,毎",    // no day at all: dropped by the first write-back
      u"13:45,,,水,,,,,単",  // three rows of one minute, the first two alike
      u"13:45,,,水,,,,,単",
      u"13:45,,,水,木,,,,毎",
      u"6:00,,月,火,水,木,金,,毎,",  // already in the written-back form
  };
  std::uniform_int_distribution<int> any_minute(0, 1439), days(1, 127), coin(0, 1);
  for (int i = 0; i < 20; ++i) {
    int at = any_minute(random);
    if (at == edit_minute) ++at;
    plan.push_back(registered(at, static_cast<unsigned>(days(random)), coin(random) == 1));
  }
  return plan;
}

struct Counts {
  long ticks = 0, signals = 0, late_signals = 0, stalls = 0, sleeps = 0, small_steps = 0;
  long set_backs_kept = 0, set_backs_fresh = 0, set_forwards = 0, dst_shifts = 0;
  long edits = 0, registrations = 0, deletions = 0, arms = 0, unread_minutes = 0;
  Ms latest_start_in_minute = 0;
};

class Year : public ::testing::Test {
 protected:
  testing_support::FakeForm form;
  plan::Shared shared;
  testing_support::TestFiles files;
  Model model;
  std::mt19937 random{20270101};
  std::array<bool, 1440> listed{};
  std::deque<std::string> log;  // the latest events, shown when a check fails
  Counts counts;

  void note(Ms reading, const std::string& what) {
    log.push_back(stamp(reading) + "  " + what);
    if (log.size() > 30) log.pop_front();
  }
  std::string recent() const {
    std::string text;
    for (const auto& line : log) text += "  " + line + "\n";
    return text;
  }
  void relist() {
    listed.fill(false);
    for (const Row& row : model.table) {
      for (int m = 0; m < 1440; ++m) {
        if (row[0] == hm(m)) listed[static_cast<std::size_t>(m)] = true;
      }
    }
  }
  void arm(Ms reading) {
    form.fake_clock.time = local_time(reading);
    scheduler::str_Click(form, shared, form.clock(), form.player());
    model.start(reading);
    relist();
    ++counts.arms;
    note(reading, "START");
  }
  void check_files(Ms reading) {
    ASSERT_EQ(form.items(Control::on_List), model.list) << recent() << stamp(reading);
    ASSERT_EQ(files.files["clock.ini"], cp932(model.list)) << recent() << stamp(reading);
  }
  void register_entry(Ms reading, int at, unsigned days, bool is_once) {
    form.captions[Control::Combo1] = hm(at).substr(0, hm(at).find(u':'));
    form.captions[Control::on_time] = hm(at).substr(hm(at).find(u':') + 1);
    for (int d = 0; d < 7; ++d) {
      form.checked[static_cast<Control>(static_cast<int>(Control::Check1) + d)] =
          (days & (1u << d)) != 0;
    }
    form.checked[Control::Option1] = !is_once;
    form.checked[Control::Option2] = is_once;
    form.fake_clock.time = local_time(reading);
    editing::save_Click(form, shared, form.files());
    if (model.register_entry(registered(at, days, is_once))) ++counts.registrations;
    note(reading, "registered an entry");
  }
  void delete_entry(Ms reading, std::size_t position) {
    form.selected = position;
    editing::del_Click(form, shared, form.files());
    model.remove(position);
    ++counts.deletions;
    note(reading, "deleted entry " + std::to_string(position));
  }
  // One tick of the program and of the model at `reading`; false once a check has failed.
  bool tick(Ms reading) {
    ++counts.ticks;
    const std::size_t before = form.fake_player.played.size();
    const long write_backs = model.write_backs;
    if (model.last_minute && floor_div(reading, minute) > *model.last_minute + 1) {
      counts.unread_minutes += floor_div(reading, minute) - *model.last_minute - 1;
    }
    form.fake_clock.time = local_time(reading);
    const int waits = form.fake_clock.waits;
    scheduler::Timer1_Timer(form, shared, form.files(), form.clock(), form.player());
    // A tick that waited for its minute decides from its reading after the wait.
    if (form.fake_clock.waits != waits)
      reading += second - (reading - floor_div(reading, second) * second);
    const int expected = model.tick(reading);
    const auto started = static_cast<int>(form.fake_player.played.size() - before);
    EXPECT_EQ(started, expected) << "signals at " << stamp(reading) << "\n" << recent();
    if (started != expected) return false;
    if (expected > 0) {
      counts.signals += expected;
      const Ms into = reading - floor_div(reading, minute) * minute;
      if (into >= second) ++counts.late_signals;
      counts.latest_start_in_minute = std::max(counts.latest_start_in_minute, into);
    }
    if (model.write_backs != write_backs) {
      check_files(reading);
      if (::testing::Test::HasFatalFailure()) return false;
    }
    return true;
  }
};

TEST_F(Year, EverySignalOnceAndInItsMinuteAndClockIniAsTheModelSays) {
  const Ms start = local(2027, 1, 1) + 3 * second + 417;  // a Friday
  const Ms end = local(2028, 1, 1);
  const Ms spring_forward = local(2027, 3, 28, 2), fall_back = local(2027, 10, 31, 3);
  bool sprung = false, fallen = false;

  model.list = first_plan(random);
  files.files["clock.ini"] = cp932(model.list);
  files.files["hour.ini"] = "7,8\r\n00,30\r\n/sounds/chime.wav\r\n";
  form.file_system = &files;
  form.fake_clock.time = local_time(start);
  plan::Form_Load(form, shared, form.files(), form.clock());
  ASSERT_EQ(form.items(Control::on_List), model.list);

  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> any_minute(0, 1439), few_days(1, 127);
  auto between = [&](Ms low, Ms high) {
    return std::uniform_int_distribution<Ms>(low, high)(random);
  };

  Ms real = 0, offset = start;  // the reading is real + offset
  arm(start);
  Ms last_edit_week = -1;
  Ms arm_at = -1;  // a START the user is about to press, as a reading; -1: none

  while (real + offset < end) {
    const Ms reading = real + offset;
    if (!tick(reading)) return;

    // The user: a weekly session on Sunday evening, and now and then an edit just before a
    // listed minute with the START pressed only after a tick has read that minute.
    const Ms week = floor_div(reading - local(2027, 1, 3), 7 * day);
    if (weekday_of(reading) == 0 && minute_of_day(reading) == edit_minute &&
        week != last_edit_week) {
      last_edit_week = week;
      ++counts.edits;
      const int new_entries = static_cast<int>(between(1, 3));
      for (int i = 0; i < new_entries; ++i) {
        int at = any_minute(random);
        if (at == edit_minute) ++at;
        register_entry(reading, at, static_cast<unsigned>(few_days(random)), unit(random) < 0.7);
      }
      if (model.list.size() > 30 && unit(random) < 0.8) {
        delete_entry(reading,
                     static_cast<std::size_t>(between(0, static_cast<Ms>(model.list.size()) - 1)));
      }
      check_files(reading);
      if (HasFatalFailure()) return;
      arm(reading);
    }
    if (arm_at >= 0 && reading >= arm_at) {
      arm(reading);
      arm_at = -1;
    }
    const int now_minute = minute_of_day(reading);
    const int next_minute = (now_minute + 1) % 1440;
    const Ms into_minute = reading - floor_div(reading, minute) * minute;
    const bool dense =
        listed[static_cast<std::size_t>(now_minute)] ||
        (listed[static_cast<std::size_t>(next_minute)] && into_minute >= 45 * second);
    if (dense && arm_at < 0 && model.armed && listed[static_cast<std::size_t>(next_minute)] &&
        into_minute >= 55 * second && unit(random) < 0.0005) {
      int at = any_minute(random);
      if (at == edit_minute) ++at;
      register_entry(reading, at, 0x7f, false);
      arm_at = floor_div(reading, minute) * minute + minute + 1500;
    }

    // The clock: steps back after a served minute, forward, small steps, daylight saving time.
    if (dense && listed[static_cast<std::size_t>(now_minute)] && into_minute < 10 * second &&
        unit(random) < 0.0007) {
      // Mostly small corrections; now and then one of hours, around the three-hour limit.
      static const Ms steps[] = {
          -2 * second,   -30 * second,  -minute,       -5 * minute,   -2 * second,   -30 * second,
          -minute,       -5 * minute,   -59 * minute,  -179 * minute, -180 * minute, -59 * minute,
          -179 * minute, -181 * minute, -182 * minute, -4 * hour,     -181 * minute, 30 * second,
          2 * minute,    2 * hour,      -30 * hour,    30 * second,   2 * minute,    2 * hour};
      const Ms step = steps[between(0, static_cast<Ms>(std::size(steps)) - 1)];
      offset += step;
      if (step > 0) {
        ++counts.set_forwards;
      } else if (step < -memory_minutes * minute) {
        ++counts.set_backs_fresh;
      } else {
        ++counts.set_backs_kept;
      }
      note(reading, "clock set by " + std::to_string(step / 1000) + " s");
    } else if (unit(random) < 0.0002) {
      const Ms step = between(-3000, 3000);
      offset += step;
      ++counts.small_steps;
      note(reading, "clock stepped by " + std::to_string(step) + " ms");
    }
    if (!sprung && real + offset >= spring_forward) {
      sprung = true;
      offset += hour;
      ++counts.dst_shifts;
      note(reading, "daylight saving time begins");
    }
    if (!fallen && real + offset >= fall_back) {
      fallen = true;
      offset -= hour;
      ++counts.dst_shifts;
      note(reading, "daylight saving time ends");
    }

    // The timer: re-armed for 5 ms after the next second of the clock, and late by a little,
    // sometimes by a lot; the event loop now and then stalled; the machine now and then asleep.
    const Ms phase = (reading % second + second) % second;
    Ms wait = second - phase + 5;
    const double late = unit(random);
    wait += late < 0.9 ? between(0, 2) : late < 0.99 ? between(2, 60) : between(60, 990);
    if (dense) {
      if (unit(random) < 0.0005) {
        wait += between(1500, 150 * second);
        ++counts.stalls;
        note(reading, "event loop stalled");
      }
    } else {
      // Sparse: as far as the next listed minute allows, never a whole minute.
      Ms room = 58 * second;
      for (int ahead = 1; ahead <= 2; ++ahead) {
        if (listed[static_cast<std::size_t>((now_minute + ahead) % 1440)]) {
          room = std::min(
              room, floor_div(reading, minute) * minute + ahead * minute - 15 * second - reading);
          break;
        }
      }
      if (room > second) wait += between(0, room / second - 1) * second;
      if (unit(random) < 0.00005) {
        wait += between(10 * minute, 16 * hour);
        ++counts.sleeps;
        note(reading, "machine asleep");
      }
    }
    real += wait;
  }
  check_files(end);

  const long minutes = (end - start) / minute;
  std::cout << "[ year     ] " << minutes << " minutes of the clock (" << real / minute
            << " minutes of machine time) simulated in " << counts.ticks << " ticks\n"
            << "[ year     ] signals " << counts.signals << " (late within their minute "
            << counts.late_signals << ", latest "
            << static_cast<double>(counts.latest_start_in_minute) / 1000.0
            << " s after the boundary); write-backs " << model.write_backs << "\n"
            << "[ year     ] stalls " << counts.stalls << ", sleeps " << counts.sleeps
            << ", minutes never read " << counts.unread_minutes << "; clock set back within "
            << "3 h " << counts.set_backs_kept << ", beyond 3 h " << counts.set_backs_fresh
            << " (fresh starts " << model.fresh_starts << "), forward " << counts.set_forwards
            << ", small steps " << counts.small_steps << ", DST " << counts.dst_shifts << "\n"
            << "[ year     ] edits " << counts.edits << " (registered " << counts.registrations
            << ", deleted " << counts.deletions << "), arms " << counts.arms << "; notices "
            << form.notices.size() << ", entries at the end " << model.list.size() << "\n";
  EXPECT_EQ(form.notices, std::vector<std::u16string>{});
  EXPECT_EQ(form.messages, std::vector<std::u16string>{});
  EXPECT_GT(counts.set_backs_fresh, 0);
  EXPECT_GT(counts.stalls, 0);
  EXPECT_GT(counts.sleeps, 0);
}

}  // namespace
