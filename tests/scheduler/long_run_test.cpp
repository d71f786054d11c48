// Weeks of ticks as a real machine delivers them (late by a few ms to hundreds of ms, now and
// then stalled or lost, interrupted by sleep, under a clock that is set back and forward), over a
// random plan, checked against the plan model of the tests, written from the rules alone: the
// exact list of sounds, and clock.ini and the list byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "scheduler/scheduler.h"
#include "storage/schedule_files.h"
#include "support/case_name.h"
#include "support/fake_form.h"
#include "support/plan_model.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

namespace chr = std::chrono;
using window::Control;
using namespace testing_support::plan;
using Line = std::vector<std::u16string>;  // the pieces of a line between its commas

std::string two_digits(Ms n) { return {char('0' + n / 10), char('0' + n % 10)}; }

std::string stamp(Ms local_ms) {
  const chr::year_month_day date{
      chr::floor<chr::days>(chr::sys_time<chr::milliseconds>{chr::milliseconds{local_ms}})};
  const Ms in_day = local_ms - floor_div(local_ms, day) * day;
  return std::to_string(static_cast<int>(date.year())) + "-" +
         two_digits(static_cast<unsigned>(date.month())) + "-" +
         two_digits(static_cast<unsigned>(date.day())) + " " + std::to_string(in_day / hour) + ":" +
         two_digits(in_day / minute % 60) + ":" + two_digits(in_day / second % 60) + "." +
         two_digits(in_day % 1000 / 10) + std::to_string(in_day % 10);
}

std::u16string ascii(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::u16string> texts_of(const std::vector<Line>& lines) {
  std::vector<std::u16string> texts;
  texts.reserve(lines.size());
  for (const auto& line : lines) texts.push_back(joined(line));
  return texts;
}

// ---------------------------------------------------------------------------------------------
// The random plan and the life of the machine.

using Rng = std::mt19937_64;

std::int64_t uniform(Rng& rng, std::int64_t low, std::int64_t high) {
  return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
}
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// A line as registering writes it (nine cells) or as a write-back left it (ten).
Line entry(Rng& rng, int minute_of_day, const std::u16string& mode, int mark_count) {
  Line line(9);
  line[0] = hm(minute_of_day);
  for (int i = 0; i < mark_count; ++i) {
    const auto d = static_cast<std::size_t>(uniform(rng, 0, 6));
    line[1 + d] = marks[d];
  }
  line[8] = mode;
  if (chance(rng, 0.4)) line.emplace_back();
  return line;
}

Line random_entry(Rng& rng, const std::vector<int>& minutes) {
  const int at = minutes[static_cast<std::size_t>(uniform(rng, 0, std::ssize(minutes) - 1))];
  return chance(rng, 0.5) ? entry(rng, at, weekly, static_cast<int>(uniform(rng, 1, 4)))
                          : entry(rng, at, once, static_cast<int>(uniform(rng, 1, 3)));
}

struct Plan {
  std::vector<int> minutes;  // the minutes of the day that the entries name
  std::vector<Line> lines;
};

Plan random_plan(Rng& rng) {
  Plan plan;
  plan.minutes = {0, 23 * 60 + 59};  // midnight and the minute before
  while (plan.minutes.size() < 9) {
    const int m = static_cast<int>(uniform(rng, 1, 23 * 60 + 58));
    if (std::find(plan.minutes.begin(), plan.minutes.end(), m) == plan.minutes.end()) {
      plan.minutes.push_back(m);
    }
  }
  for (int i = 0; i < 14; ++i) plan.lines.push_back(random_entry(rng, plan.minutes));

  const int m = plan.minutes[2];
  Line zero_hour = entry(rng, m, weekly, 0);  // all seven days, but "07:30" is not "7:30"
  zero_hour[0] = u"0" + hm(m);
  for (std::size_t d = 0; d < 7; ++d) zero_hour[1 + d] = marks[d];
  plan.lines.push_back(zero_hour);

  Line no_mode_one = entry(rng, plan.minutes[3], {}, 1);  // eight empty cells: dropped
  no_mode_one.resize(8);
  plan.lines.push_back(no_mode_one);
  Line no_mode_two(8);  // seven empty cells: kept
  no_mode_two[0] = hm(plan.minutes[4]);
  no_mode_two[2] = marks[1];
  no_mode_two[6] = marks[5];
  plan.lines.push_back(no_mode_two);
  plan.lines.push_back(entry(rng, plan.minutes[5], weekly, 0));  // no day: dropped

  // Every day cell holds the next day's mark: it never sounds, yet being a one-time row it
  // rewrites clock.ini at its minute every day.
  Line foreign(9);
  foreign[0] = hm(plan.minutes[6]);
  for (std::size_t d = 0; d < 7; ++d) foreign[1 + d] = marks[(d + 1) % 7];
  foreign[8] = once;
  plan.lines.push_back(foreign);

  // A comma typed into the hour: twelve pieces, silent, written back exactly as it came.
  const int c = plan.minutes[7];
  plan.lines.push_back({ascii(std::to_string(c / 60)),
                        ascii(std::string(1, ':').append(two_digits(c % 60))),
                        {},
                        marks[1],
                        {},
                        {},
                        {},
                        {},
                        {},
                        weekly,
                        ascii("x"),
                        {}});

  std::shuffle(plan.lines.begin(), plan.lines.end(), rng);
  return plan;
}

struct Event {
  enum Kind { sleep, shift, start, stop, add } kind;
  std::int64_t at_us;      // true time since the window was created
  std::int64_t amount_ms;  // the length of a sleep, or how far the clock is moved
};

// Events in order of true time. Most of them land near a listed minute, where they matter; a
// clock set back by about three hours lands a little after one, so that the minute is read again.
std::vector<Event> random_events(Rng& rng, const Plan& plan, std::int64_t clock_at_creation_ms,
                                 std::int64_t end_us) {
  std::vector<Event> events = {{Event::start, uniform(rng, 1'100'000, 4'000'000), 0}};
  std::int64_t t_us = events.back().at_us;
  std::int64_t offset_ms = clock_at_creation_ms;
  bool must_start = false;
  auto next_listed = [&](std::int64_t reading) {
    std::int64_t found = reading + 2 * day;
    for (const std::int64_t d : {floor_div(reading, day), floor_div(reading, day) + 1}) {
      for (const int m : plan.minutes) {
        const std::int64_t at = d * day + m * minute;
        if (at >= reading) found = std::min(found, at);
      }
    }
    return found;
  };
  while (true) {
    t_us += uniform(rng, 10 * minute, 10 * hour) * 1000;
    Event e{Event::start, t_us, 0};
    const std::int64_t pick = uniform(rng, 0, 99);
    if (!must_start) {
      e.kind = pick < 25   ? Event::sleep
               : pick < 55 ? Event::shift
               : pick < 70 ? Event::start
               : pick < 85 ? Event::stop
                           : Event::add;
    } else if (pick < 40) {  // the plan stays stopped a while longer
      e.kind = pick < 15 ? Event::sleep : Event::shift;
    }
    std::int64_t aim_ms = uniform(rng, -70 * second, 70 * second);
    if (e.kind == Event::sleep) e.amount_ms = uniform(rng, minute, 10 * hour);
    if (e.kind == Event::shift) {
      switch (uniform(rng, 0, 5)) {
        case 0:
          e.amount_ms = -uniform(rng, 5 * second, 5 * minute);
          break;
        case 1:
          e.amount_ms = -uniform(rng, 5 * minute, 179 * minute);
          break;
        case 2:
        case 3:  // 180 to 182 whole minutes back, depending on the second it happens at
          e.amount_ms = -uniform(rng, 180 * minute, 182 * minute - 1);
          aim_ms = uniform(rng, minute, 150 * minute);
          break;
        case 4:
          e.amount_ms = -uniform(rng, 182 * minute, 30 * hour);
          break;
        default:
          e.amount_ms = uniform(rng, 5 * second, 8 * hour);
          break;
      }
    }
    if (aim_ms > 0 || chance(rng, 0.6)) {
      e.at_us = (next_listed(t_us / 1000 + offset_ms) + aim_ms - offset_ms) * 1000;
      e.at_us = std::max(e.at_us, t_us - 70'000'000);
      t_us = e.at_us;
    }
    if (t_us >= end_us) break;
    offset_ms += e.kind == Event::shift ? e.amount_ms : 0;
    events.push_back(e);
    if (e.kind == Event::sleep) t_us += e.amount_ms * 1000;
    if (e.kind == Event::stop || e.kind == Event::add) must_start = true;
    if (e.kind == Event::start) must_start = false;
  }
  return events;
}

std::uint64_t seed_of_run() {
  if (const char* text = std::getenv("PORONE_LONG_RUN_SEED"))
    return std::strtoull(text, nullptr, 0);
  return 20261221;
}

TEST(LongRun, WeeksOfRealisticTicksAgreeWithTheModel) {
  const std::uint64_t seed = seed_of_run();
  std::cout << "long run seed " << seed << " (set PORONE_LONG_RUN_SEED to repeat another)\n";
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  Rng rng(seed);

  const Plan plan = random_plan(rng);
  const std::int64_t monday_ms =
      chr::sys_days{chr::year{2026} / 1 / 5}.time_since_epoch().count() * day;
  const std::int64_t end_us = 5 * 7 * day * 1000;  // five weeks of true time
  std::int64_t offset_ms = monday_ms + uniform(rng, 4 * hour, 8 * hour);
  const std::vector<Event> events = random_events(rng, plan, offset_ms, end_us);

  testing_support::TempFolder folder;
  testing_support::write_bytes("clock.ini", cp932(texts_of(plan.lines)));
  testing_support::FakeForm form;
  plan::Shared shared;
  shared.wav_path = u"chime.wav";
  form.set_items(Control::on_List, storage::load_list(form.files(), shared.clock_file));
  Model model;
  model.list = texts_of(plan.lines);
  std::vector<std::string> sounded, expected;  // a stamp of the reading for every signal
  int late_in_minute = 0;

  std::array<bool, 24 * 60> near_listed{};
  for (const int m : plan.minutes) {
    for (const int d : {-1, 0, 1})
      near_listed[static_cast<std::size_t>((m + d + 1440) % 1440)] = true;
  }

  auto agree_on_files = [&](const std::string& when) {
    // Any use of the files waits for a replace under way: the disk is looked at after it.
    (void)form.files().stamp(storage::clock_file_name);
    ASSERT_EQ(testing_support::read_bytes("clock.ini"), model.file()) << when;
    ASSERT_EQ(form.items(Control::on_List), model.list) << when;
  };

  auto apply = [&](const Event& e, std::int64_t reading_ms) {
    switch (e.kind) {
      case Event::sleep:
        break;
      case Event::shift:
        offset_ms += e.amount_ms;
        break;
      case Event::start:  // pressed while the clock reads the event's moment
        form.fake_clock.time = local_time(reading_ms);
        scheduler::str_Click(form, shared, form.clock(), form.player());
        model.start(reading_ms);
        break;
      case Event::stop:  // as registering or deleting leaves the plan
        shared.run_mode = plan::run_mode_edited;
        form.set_caption(Control::str, plan::caption_edited);
        model.stop();
        break;
      case Event::add: {
        const Line line = random_entry(rng, plan.minutes);
        form.add_item(Control::on_List, joined(line));
        ASSERT_TRUE(
            storage::save_list(form.files(), shared.clock_file, form.items(Control::on_List)));
        shared.run_mode = plan::run_mode_edited;
        form.set_caption(Control::str, plan::caption_edited);
        model.add(joined(line));
        break;
      }
    }
    agree_on_files("after an event at " + stamp(reading_ms));
  };

  std::int64_t period_us = 1'000'000 + uniform(rng, -300, 300);  // the timer drifts
  std::int64_t slot_us = period_us;                              // the first tick is due
  std::int64_t last_event_us = 0;
  std::size_t next_event = 0;
  int delivered = 0;
  while (slot_us < end_us) {
    const double luck = std::uniform_real_distribution<double>(0, 1)(rng);
    if (luck < 0.005) {  // a tick lost
      slot_us += period_us;
      continue;
    }
    const std::int64_t late_us = luck < 0.01   ? uniform(rng, 1'000'000, 6'000'000)
                                 : luck < 0.35 ? uniform(rng, 40'000, 700'000)
                                               : uniform(rng, 2'000, 40'000);
    const std::int64_t due_us = slot_us + late_us;

    bool slept = false;
    while (!slept && next_event < events.size() && events[next_event].at_us <= due_us) {
      const Event& e = events[next_event++];
      last_event_us = e.at_us;
      apply(e, e.at_us / 1000 + offset_ms);
      if (HasFatalFailure()) return;
      if (e.kind == Event::sleep) {
        // The timer starts again some time after waking; the clock ran on meanwhile.
        slept = true;
        slot_us = e.at_us + e.amount_ms * 1000 + uniform(rng, 0, 1'000'000);
        period_us = 1'000'000 + uniform(rng, -300, 300);
      }
    }
    if (slept) continue;

    std::int64_t reading_ms = due_us / 1000 + offset_ms;
    const std::int64_t in_day = reading_ms - floor_div(reading_ms, day) * day;
    const bool near_event =
        due_us - last_event_us < 150'000'000 ||
        (next_event < events.size() && events[next_event].at_us - due_us < 150'000'000);
    if (near_event || near_listed[static_cast<std::size_t>(in_day / minute)]) {
      ++delivered;
      form.fake_clock.time = local_time(reading_ms);
      const std::size_t before = form.fake_player.played.size();
      const int waits_before = form.fake_clock.waits;
      // While armed, a tick in the last moments of a minute waits for it and reads it.
      const bool waits =
          model.armed && into_minute(reading_ms) >= minute - scheduler::minute_lead_ms;
      scheduler::Timer1_Timer(form, shared, form.files(), form.clock(), form.player());
      ASSERT_EQ(form.fake_clock.waits - waits_before, waits ? 1 : 0) << stamp(reading_ms);
      if (waits) reading_ms += minute - into_minute(reading_ms);
      const int plays = model.tick(reading_ms);
      for (std::size_t p = before; p < form.fake_player.played.size(); ++p)
        sounded.push_back(stamp(reading_ms));
      for (int p = 0; p < plays; ++p) expected.push_back(stamp(reading_ms));
      if (plays > 0 && into_minute(reading_ms) >= second) late_in_minute += plays;
      const std::string now = stamp(reading_ms);
      const std::u16string label =
          ascii(now.substr(now.find(' ') + 1, now.find('.') - now.find(' ') - 1));
      ASSERT_EQ(form.text(Control::nou_t), label) << now;
    }
    // Timer events that fell due while this one was late arrive as one.
    do {
      slot_us += period_us;
    } while (slot_us <= due_us);
  }

  EXPECT_EQ(sounded, expected);
  agree_on_files("at the end");
  std::cout << "ticks " << delivered << ", events " << events.size() << ", sounds "
            << expected.size() << ", late in their minute " << late_in_minute << ", refused again "
            << model.refused_again << ", corrections " << model.corrections << ", write-backs "
            << model.write_backs << "\n";
  // The run must have gone through the paths it is here for.
  EXPECT_GT(expected.size(), 50u);
  EXPECT_GT(late_in_minute, 0);
  EXPECT_GT(model.refused_again, 0);
  EXPECT_GT(model.corrections, 0);
  EXPECT_GT(model.write_backs, 10);
}

}  // namespace
