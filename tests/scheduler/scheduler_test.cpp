// Arming, the minute tick and the write-back of one-time entries, driven through the fake window
// and its clock, with clock.ini a real file in a temporary folder.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editing/editing.h"
#include "plan/clock_list.h"
#include "scheduler/scheduler.h"
#include "storage/entry.h"
#include "storage/file_system.h"
#include "storage/schedule_files.h"
#include "storage/system_calls.h"
#include "support/fake_form.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

using testing_support::FakeForm;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::Control;
using window::LocalTime;

// The marks as clock.ini holds them (CP932).
#define SUN "\x93\xfa"
#define MON "\x8c\x8e"
#define TUE "\x89\xce"
#define FRI "\x8b\xe0"
#define SAT "\x93\x79"
#define WEEKLY "\x96\x88"
#define ONCE "\x92\x50"
#define CRLF "\r\n"

// 2026-12-21 is a Monday, 2026-12-25 a Friday.
constexpr LocalTime mon(int h, int mi, int s, int ms = 5) { return {2026, 12, 21, h, mi, s, ms}; }
constexpr LocalTime tue(int h, int mi, int s, int ms = 5) { return {2026, 12, 22, h, mi, s, ms}; }
constexpr LocalTime fri(int h, int mi, int s, int ms = 5) { return {2026, 12, 25, h, mi, s, ms}; }

std::string stamp(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d %d:%02d:%02d", t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// clock.ini on disk, with the bytes of every replacement kept.
struct RecordingFiles : testing_support::TestFiles {
  RecordingFiles() : TestFiles(Backing::disk) { record = true; }
};

// The window, the shared values and clock.ini, as start-up leaves them: the list loaded from the
// file and a sound file chosen.
struct Rig {
  TempFolder folder;
  FakeForm form;
  plan::Shared shared;

  explicit Rig(std::string_view clock_ini) {
    write_bytes("clock.ini", clock_ini);
    form.set_items(Control::on_List,
                   storage::load_list(form.files(), testing_support::own_record()));
    shared.wav_path = u"chime.wav";
  }
  void tick(const LocalTime& t) {
    form.fake_clock.time = t;
    scheduler::Timer1_Timer(form, shared, form.files(), form.clock(), form.player());
  }
  void start() { scheduler::str_Click(form, shared, form.clock(), form.player()); }
  // clock.ini goes through `files` from now on, and the plan is armed on Monday at 7:00.
  void arm_over(storage::FileSystem& files) {
    form.file_system = &files;
    tick(mon(7, 0, 0));
    start();
  }
  void edit() {
    shared.run_mode = plan::run_mode_edited;
    form.set_caption(Control::str, plan::caption_edited);
  }
  std::vector<std::u16string> list() const { return form.items(Control::on_List); }
};

plan::Row row(std::initializer_list<std::u16string_view> cells) {
  return plan::Row(storage::join_cells(std::vector<std::u16string>(cells.begin(), cells.end())));
}

// ---------------------------------------------------------------------------------------------
// Arming

TEST(Arming, BuildsTenCellRowsFromTheListAndArms) {
  Rig rig("12:30,," MON ",,,," FRI ",," WEEKLY CRLF      // registered form, nine cells
          "12:30,," MON ",,,," FRI ",," WEEKLY "," CRLF  // written-back form, ten cells
          "7:30,," MON CRLF                              // stops after the Monday cell
          "7,:30,," MON ",,,,,," WEEKLY ",x,y" CRLF);    // a comma in the hour: twelve pieces
  rig.start();

  ASSERT_TRUE(rig.shared.sched);
  const plan::Table expected = {
      row({u"12:30", u"", u"月", u"", u"", u"", u"金", u"", u"毎", u""}),
      row({u"12:30", u"", u"月", u"", u"", u"", u"金", u"", u"毎", u""}),
      row({u"7:30", u"", u"月"}),
      row({u"7", u":30", u"", u"月", u"", u"", u"", u"", u"", u"毎,x,y"}),
  };
  EXPECT_EQ(*rig.shared.sched, expected);
  EXPECT_EQ(rig.shared.run_mode, plan::run_mode_armed);
  EXPECT_EQ(rig.form.text(Control::str), plan::caption_armed);
  EXPECT_TRUE(rig.form.messages.empty());
}

TEST(Arming, WithoutSoundFileOnlyTellsTheUser) {
  for (const plan::RunMode state : {plan::run_mode_started, plan::run_mode_edited}) {
    SCOPED_TRACE(state);
    Rig rig("7:30,," MON ",,,,,," WEEKLY CRLF);
    rig.shared.wav_path.clear();
    rig.shared.run_mode = state;
    const std::u16string caption = rig.form.text(Control::str);
    rig.tick(mon(7, 29, 59));
    rig.start();

    EXPECT_EQ(rig.form.messages, std::vector<std::u16string>{u"音楽ファイル未設定。"});
    EXPECT_EQ(rig.shared.run_mode, state);
    EXPECT_EQ(rig.form.text(Control::str), caption);
    // The table is made before the sound path is looked at: one row, every cell empty.
    ASSERT_TRUE(rig.shared.sched);
    EXPECT_EQ(*rig.shared.sched, plan::Table(1));
    rig.tick(mon(7, 30, 0));
    EXPECT_TRUE(rig.form.fake_player.played.empty());
    EXPECT_EQ(rig.form.text(Control::nou_t), u"7:30:00");
  }
}

TEST(Arming, StartAgainRebuildsFromTheListOfThatMoment) {
  Rig rig("7:30,," MON ",,,,,," WEEKLY CRLF);
  rig.tick(mon(7, 28, 0));
  rig.start();
  // Registering while armed: the list grows, the plan stops until START.
  rig.form.add_item(Control::on_List, u"7:31,,月,,,,,,毎");
  rig.edit();
  EXPECT_EQ(rig.shared.sched->size(), 1u);
  rig.tick(mon(7, 30, 0));
  EXPECT_TRUE(rig.form.fake_player.played.empty());

  rig.start();
  rig.start();  // a second press while armed changes nothing more
  EXPECT_EQ(rig.shared.sched->size(), 2u);
  EXPECT_EQ(rig.shared.run_mode, plan::run_mode_armed);
  EXPECT_EQ(rig.form.text(Control::str), plan::caption_armed);
  rig.tick(mon(7, 31, 0));
  EXPECT_EQ(rig.form.fake_player.played, std::vector<std::u16string>{u"chime.wav"});
}

TEST(Arming, StartBeforeTheFirstTickNeverServesTheMinuteUnderWay) {
  // START comes at 7:29:50, before any tick has read the clock; whatever the phase of the
  // ticks, 7:29 is not served and 7:30 is.
  for (const int first_tick_second : {50, 51, 59}) {
    SCOPED_TRACE(first_tick_second);
    Rig rig("7:29,," MON ",,,,,," WEEKLY CRLF "7:30,," MON ",,,,,," WEEKLY CRLF);
    rig.form.fake_clock.time = mon(7, 29, 50);
    rig.start();
    rig.tick(mon(7, 29, first_tick_second));
    EXPECT_TRUE(rig.form.fake_player.played.empty());
    rig.tick(mon(7, 30, 0));
    EXPECT_EQ(rig.form.fake_player.played.size(), 1u);
  }
}

TEST(Arming, EmptyListArmsAndTicksWithNoRows) {
  Rig rig("");
  rig.start();
  ASSERT_TRUE(rig.shared.sched);
  EXPECT_TRUE(rig.shared.sched->empty());
  EXPECT_EQ(rig.shared.run_mode, plan::run_mode_armed);
  EXPECT_EQ(rig.form.text(Control::str), plan::caption_armed);
  rig.tick(mon(7, 30, 0));
  EXPECT_EQ(rig.form.text(Control::nou_t), u"7:30:00");
  EXPECT_TRUE(rig.form.fake_player.played.empty());
}

// ---------------------------------------------------------------------------------------------
// The tick

enum class Act { tick, start, edit };
struct Step {
  Act act;
  LocalTime at{};
  int count = 1;  // ticks from `at` on, `spacing_ms` apart
  int spacing_ms = 1000;
  bool sets_clock = false;  // START: the clock reads `at` when it is pressed
};
Step ticks(const LocalTime& from, int count = 1, int spacing_ms = 1000) {
  return {Act::tick, from, count, spacing_ms};
}
const Step start{Act::start};
// START pressed while the clock reads `clock`, before the next tick.
Step start_at(const LocalTime& clock) { return {Act::start, clock, 1, 1000, true}; }
const Step edit{Act::edit};

struct TickCase {
  const char* name;
  std::string clock_ini;
  std::vector<Step> steps;
  std::vector<std::string> sounded;          // the reading of each tick that played, per play
  std::optional<std::string> clock_after{};  // absent: clock.ini is left untouched
  int wait_ends_at_ms = 0;                   // how a wait for the next second ends (FakeClock)
};

#define W730 "7:30,," MON ",,,," FRI ",," WEEKLY CRLF

TEST(Tick, DecidesFromTheClock) {
  const TickCase cases[] = {
      {"not armed since start-up: a listed minute passes in silence",
       W730,
       {ticks(mon(7, 29, 58), 4)},
       {}},
      {"not armed after an edit: silent although armed before",
       W730,
       {ticks(mon(7, 29, 0)), start, edit, ticks(mon(7, 29, 59), 3)},
       {}},
      {"weekly row sounds at second 0 on each marked day and on no other",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59), 3), ticks(tue(7, 30, 0)),
        ticks(fri(7, 29, 59), 3)},
       {"12-21 7:30:00", "12-25 7:30:00"}},
      {"a tick late by hundreds of ms still serves second 0",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59, 900)), ticks(mon(7, 30, 0, 950)),
        ticks(mon(7, 30, 1, 940))},
       {"12-21 7:30:00"}},
      {"second 0 skipped: the minute is served at its next tick",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59, 979)), ticks(mon(7, 30, 1, 3)),
        ticks(mon(7, 30, 2, 3))},
       {"12-21 7:30:01"}},
      {"the tick just before an armed minute waits for it and serves it at once",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59, 990)), ticks(mon(7, 30, 1, 5))},
       {"12-21 7:30:00"}},
      {"a wait that ends before the minute serves nothing; the next tick serves it",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59, 995)), ticks(mon(7, 30, 0, 5))},
       {"12-21 7:30:00"},
       std::nullopt,
       -1},
      {"a wait that ends late still serves the minute, once",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59, 999)), ticks(mon(7, 30, 0, 700)),
        ticks(mon(7, 30, 1, 5))},
       {"12-21 7:30:00"},
       std::nullopt,
       400},
      {"not armed: the tick just before a minute does not wait",
       W730,
       {ticks(mon(7, 29, 59, 995)), ticks(mon(7, 30, 0, 5))},
       {}},
      {"a stall of seconds: served at the late tick",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 30, 4, 120))},
       {"12-21 7:30:04"}},
      {"second 0 read twice: served once",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59, 998)), ticks(mon(7, 30, 0, 1)),
        ticks(mon(7, 30, 0, 999)), ticks(mon(7, 30, 1, 0))},
       {"12-21 7:30:00"}},
      {"armed in the middle of a minute: that minute is not served, the next one is",
       W730 "7:31,," MON ",,,,,," WEEKLY CRLF,
       {ticks(mon(7, 30, 0), 21), start, ticks(mon(7, 30, 21), 41)},
       {"12-21 7:31:00"}},
      {"armed before the minute's first tick: the minute is served",
       W730,
       {ticks(mon(7, 29, 59, 900)), start, ticks(mon(7, 30, 0, 900))},
       {"12-21 7:30:00"}},
      {"START in the first second after start-up, before any tick: the minute under way is "
       "not served, the next one is",
       "7:29,," MON ",,,,,," WEEKLY CRLF W730,
       {start_at(mon(7, 29, 50, 300)), ticks(mon(7, 29, 50, 900), 12)},
       {"12-21 7:30:00"}},
      {"START just after a minute began, before its first tick: that minute is not served",
       W730,
       {ticks(mon(7, 29, 59, 700)), start_at(mon(7, 30, 0, 200)), ticks(mon(7, 30, 0, 700), 3)},
       {}},
      {"armed during a stall before the minute was read: served at the next tick",
       W730,
       {ticks(mon(7, 29, 59, 5)), start, ticks(mon(7, 30, 2, 400))},
       {"12-21 7:30:02"}},
      {"clock set back a minute: the served minute does not sound again",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59), 8), ticks(mon(7, 29, 30), 40)},
       {"12-21 7:30:00"}},
      {"clock set back exactly three hours: still not served again",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59), 2), ticks(mon(10, 30, 0)),
        ticks(mon(7, 30, 0), 2)},
       {"12-21 7:30:00"}},
      {"clock set back more than three hours: serving starts afresh",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59), 2), ticks(mon(10, 31, 0)),
        ticks(mon(7, 30, 0), 2)},
       {"12-21 7:30:00", "12-21 7:30:00"}},
      {"clock corrected while not armed: the new minutes are served after START",
       W730,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59), 3), edit, ticks(mon(10, 45, 0)),
        ticks(mon(7, 29, 0)), start, ticks(mon(7, 29, 59), 2)},
       {"12-21 7:30:00", "12-21 7:30:00"}},
      {"set back twice: more than three hours behind the newest minute served is a correction",
       "9:30,," MON ",,,,,," WEEKLY CRLF,
       {ticks(mon(9, 29, 58)), start, ticks(mon(9, 29, 59), 2), ticks(mon(11, 30, 0)),
        ticks(mon(9, 30, 0)), ticks(mon(10, 0, 0)), ticks(mon(8, 0, 0)), ticks(mon(9, 30, 0))},
       {"12-21 9:30:00", "12-21 9:30:00"}},
      {"clock set forward: the skipped minute is not played late, the new one is",
       W730 "7:45,," MON ",,,,,," WEEKLY CRLF,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59)), ticks(mon(7, 45, 0), 2)},
       {"12-21 7:45:00"}},
      {"sleep over a minute and wake in the middle of another",
       W730 "8:10,," MON ",,,,,," WEEKLY CRLF,
       {ticks(mon(7, 29, 48)), start, ticks(mon(7, 29, 49), 2), ticks(mon(8, 10, 3, 400), 3)},
       {"12-21 8:10:03"}},
      {"midnight, the end of the week, the month and the year",
       "23:59,,,,,,," SAT "," WEEKLY CRLF "0:00," SUN ",,,,,,," WEEKLY CRLF "0:00,,,,,,," SAT
       "," WEEKLY CRLF,
       {ticks({2022, 12, 31, 23, 58, 58, 5}), start, ticks({2022, 12, 31, 23, 58, 59, 5}, 63)},
       {"12-31 23:59:00", "01-01 0:00:00"}},
      {"afternoon hours are read on the 24-hour clock",
       "17:30,," MON ",,,,,," WEEKLY CRLF "5:30,," MON ",,,,,," WEEKLY CRLF,
       {ticks(mon(17, 29, 58)), start, ticks(mon(17, 29, 59), 3)},
       {"12-21 17:30:00"}},
      {"two rows at one minute both sound",
       W730 "7:30,," MON ",,,,,," WEEKLY CRLF,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59), 3)},
       {"12-21 7:30:00", "12-21 7:30:00"}},
      {"a one-time row sounds once and, spent, leaves clock.ini empty",
       "7:30,," MON ",,,,,," ONCE CRLF,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59), 2), ticks(mon(7, 30, 0, 990))},
       {"12-21 7:30:00"},
       ""},
      {"a one-time row on an unmarked day still rewrites clock.ini",
       "7:30,," MON ",,,,,," ONCE CRLF W730,
       {ticks(tue(7, 29, 58)), start, ticks(tue(7, 29, 59), 3)},
       {},
       "7:30,," MON ",,,,,," ONCE "," CRLF "7:30,," MON ",,,," FRI ",," WEEKLY "," CRLF},
      {"time written with a leading zero or a one-digit minute never matches",
       "07:30,," MON ",,,,,," WEEKLY CRLF "7:5,," MON ",,,,,," WEEKLY CRLF "07:30,," MON
       ",,,,,," ONCE CRLF,
       {ticks(mon(7, 4, 58)), start, ticks(mon(7, 4, 59), 3), ticks(mon(7, 29, 59), 3)},
       {}},
      {"a mark in the wrong cell or a foreign mark in the right one is no mark",
       "7:30," MON ",,,,,,," WEEKLY CRLF "7:30,," TUE ",,,,,," WEEKLY CRLF
       "7:30,,\x82\xa0,,,,,," WEEKLY CRLF "7:30,," MON MON ",,,,,," WEEKLY CRLF,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59), 3)},
       {}},
      {"a missing or foreign mode cell never sounds nor writes",
       "7:30,," MON ",,,,," CRLF "7:30,," MON ",,,,,,x" CRLF "7:30,," MON ",,,,,," WEEKLY " " CRLF
       "7:30,," MON ",,,,,,," ONCE CRLF,
       {ticks(mon(7, 29, 58)), start, ticks(mon(7, 29, 59), 3)},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.clock_ini);
    rig.form.fake_clock.wait_ends_at_ms = c.wait_ends_at_ms;
    std::vector<std::string> sounded;
    for (const auto& step : c.steps) {
      if (step.act == Act::start) {
        if (step.sets_clock) rig.form.fake_clock.time = step.at;
        rig.start();
      }
      if (step.act == Act::edit) rig.edit();
      if (step.act != Act::tick) continue;
      for (int i = 0; i < step.count; ++i) {
        const LocalTime t = window::add_milliseconds(step.at, std::int64_t{i} * step.spacing_ms);
        const std::size_t before = rig.form.fake_player.played.size();
        rig.tick(t);
        // The tick shows and decides from its last reading, after any wait.
        const LocalTime read = rig.form.fake_clock.time;
        EXPECT_EQ(rig.form.text(Control::nou_t), window::clock_text(read));
        for (std::size_t p = before; p < rig.form.fake_player.played.size(); ++p) {
          sounded.push_back(stamp(read));
        }
      }
    }
    EXPECT_EQ(sounded, c.sounded);
    EXPECT_EQ(read_bytes("clock.ini"), c.clock_after.value_or(c.clock_ini));
  }
}

// A cue that takes the tick past the minute leaves nothing to wait for: the minute is served at
// once, not when the next second begins.
TEST(Tick, ACueThatOutlastsTheSecondIsNotWaitedPast) {
  Rig rig(W730);
  rig.tick(mon(7, 29, 58));
  rig.start();
  rig.form.fake_player.during_cue = [&] { rig.form.fake_clock.time = mon(7, 30, 0, 25); };
  rig.tick(mon(7, 29, 59, 995));
  EXPECT_EQ(rig.form.fake_player.played.size(), 1u);
  EXPECT_EQ(rig.form.text(Control::nou_t), u"7:30:00");
}

// The tick that waits for a minute cues the sound for the rows of that minute, by its weekday.
TEST(Tick, CuesTheSoundJustBeforeARowSounds) {
  struct CueCase {
    const char* name;
    std::string clock_ini;
    LocalTime at;
    bool armed;
    bool cued;
  };
  const CueCase cases[] = {
      {"a weekly row of the next minute", W730, mon(7, 29, 59, 985), true, true},
      {"a one-time row of the next minute", "7:30,," MON ",,,,,," ONCE CRLF, mon(7, 29, 59, 985),
       true, true},
      {"not armed", W730, mon(7, 29, 59, 985), false, false},
      {"before the last moments of the minute", W730, mon(7, 29, 59, 500), true, false},
      {"the next minute's row on a day it does not mark", W730, tue(7, 29, 59, 985), true, false},
      {"a spent one-time row", "7:30,,,,,,,," ONCE CRLF, mon(7, 29, 59, 985), true, false},
      {"midnight: the next minute's weekday counts", "0:00,,," TUE ",,,,," WEEKLY CRLF,
       mon(23, 59, 59, 985), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.clock_ini);
    rig.form.fake_clock.wait_ends_at_ms = -1;  // the minute is not reached
    rig.tick(window::add_milliseconds(c.at, -30'000));
    if (c.armed) rig.start();
    rig.tick(c.at);
    EXPECT_EQ(rig.form.fake_player.cued,
              c.cued ? std::vector<std::u16string>{u"chime.wav"} : std::vector<std::u16string>{});
    EXPECT_TRUE(rig.form.fake_player.played.empty());
  }
}

// ---------------------------------------------------------------------------------------------
// The write-back

TEST(WriteBack, KeepsRowsWithAtMostSevenEmptyCellsInTenCellForm) {
  struct KeepCase {
    const char* name;
    std::string clock_ini;
    std::string clock_after;
  };
  const KeepCase cases[] = {
      {"registered row gains the empty tenth cell", "12:30,," MON ",,,," FRI ",," WEEKLY CRLF,
       "12:30,," MON ",,,," FRI ",," WEEKLY "," CRLF},
      {"written-back row is written unchanged", "12:30,," MON ",,,," FRI ",," WEEKLY "," CRLF,
       "12:30,," MON ",,,," FRI ",," WEEKLY "," CRLF},
      {"weekly row without a day mark is dropped", "7:30,,,,,,,," WEEKLY CRLF, ""},
      {"no mode cell and one mark: eight empty cells, dropped", "7:30,," MON ",,,,," CRLF, ""},
      {"no mode cell and two marks: kept", "7:30,," MON "," TUE ",,,," CRLF,
       "7:30,," MON "," TUE ",,,,,," CRLF},
      {"more than ten pieces come back unchanged", "7,:30,," MON ",,,,,," WEEKLY ",x,,y" CRLF,
       "7,:30,," MON ",,,,,," WEEKLY ",x,,y" CRLF},
      {"a line cut short keeps its place between kept rows",
       "A,," MON ",,,,,," WEEKLY CRLF "B,,,,,,,,," CRLF "C," SUN ",,,,,,," ONCE CRLF,
       "A,," MON ",,,,,," WEEKLY "," CRLF "C," SUN ",,,,,,," ONCE "," CRLF},
      {"an empty table writes a file of zero bytes", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.clock_ini);
    rig.start();
    scheduler::Debug_pc(rig.form, rig.shared, rig.form.files());
    EXPECT_EQ(read_bytes("clock.ini"), c.clock_after);
  }
}

TEST(WriteBack, WithoutATableLeavesClockIniAlone) {
  Rig rig("7:30,," MON ",,,,,," ONCE CRLF);
  scheduler::Debug_pc(rig.form, rig.shared, rig.form.files());
  EXPECT_EQ(read_bytes("clock.ini"), "7:30,," MON ",,,,,," ONCE CRLF);
}

TEST(WriteBack, OneTimeEntryLosesEachDayAsItSoundsThenDisappears) {
  Rig rig("7:30,," MON ",,,," FRI ",," ONCE CRLF "8:00,," MON ",,,,,," WEEKLY CRLF);
  RecordingFiles files;
  rig.arm_over(files);

  rig.tick(mon(7, 30, 0));
  EXPECT_EQ(rig.form.fake_player.played.size(), 1u);
  EXPECT_EQ(read_bytes("clock.ini"),
            "7:30,,,,,," FRI ",," ONCE "," CRLF "8:00,," MON ",,,,,," WEEKLY "," CRLF);
  EXPECT_EQ(rig.list(), (std::vector<std::u16string>{u"7:30,,,,,,金,,単,", u"8:00,,月,,,,,,毎,"}));

  rig.tick(tue(7, 30, 0));  // its minute on another day: silent, and the same bytes again
  EXPECT_EQ(rig.form.fake_player.played.size(), 1u);
  EXPECT_EQ(files.written.size(), 1u) << "what the file holds already is not written again";

  rig.tick(fri(7, 30, 0));
  EXPECT_EQ(rig.form.fake_player.played.size(), 2u);
  EXPECT_EQ(read_bytes("clock.ini"), "8:00,," MON ",,,,,," WEEKLY "," CRLF);
  EXPECT_EQ(rig.list(), std::vector<std::u16string>{u"8:00,,月,,,,,,毎,"});

  // The spent row stays in the table until START, silent, its write-back the file as it is.
  EXPECT_EQ(rig.shared.sched->size(), 2u);
  rig.tick({2027, 1, 1, 7, 30, 0, 5});  // the next Friday
  EXPECT_EQ(rig.form.fake_player.played.size(), 2u);
  EXPECT_EQ(files.written.size(), 2u);
  rig.start();
  EXPECT_EQ(rig.shared.sched->size(), 1u);
  rig.tick({2027, 1, 8, 7, 30, 0, 5});
  EXPECT_EQ(files.written.size(), 2u);
}

TEST(WriteBack, OneTimeRowsOfOneMinuteAreWrittenBackOnceAfterEverySignal) {
  // The second and third rows share the minute with the first; the weekly row after them must
  // not wait for any rewrite of the file.
  Rig rig("7:30,," MON ",,,," FRI ",," ONCE CRLF "7:30,," MON ",,,,,," ONCE CRLF "7:30,," MON
          ",,,,,," WEEKLY CRLF);
  RecordingFiles files;
  std::vector<std::size_t> played_at_write;
  files.before_replace = [&](auto&, auto) {
    played_at_write.push_back(rig.form.fake_player.played.size());
  };
  rig.arm_over(files);
  rig.tick(mon(7, 30, 0));

  EXPECT_EQ(rig.form.fake_player.played.size(), 3u);
  EXPECT_EQ(played_at_write, std::vector<std::size_t>{3u}) << "one write, after all signals";
  EXPECT_EQ(files.written, std::vector<std::string>{"7:30,,,,,," FRI ",," ONCE "," CRLF "7:30,," MON
                                                    ",,,,,," WEEKLY "," CRLF});
  EXPECT_EQ(rig.list(), (std::vector<std::u16string>{u"7:30,,,,,,金,,単,", u"7:30,,月,,,,,,毎,"}));
}

// Write calls that fail with a full disk after putting half the bytes down.
bool disk_full = false;
long half_then_full(int fd, const void* data, unsigned long size) {
  if (!disk_full) return storage::real_system_calls().write(fd, data, size);
  if (size > 1) return storage::real_system_calls().write(fd, data, size / 2);
  errno = ENOSPC;
  return -1;
}

TEST(WriteBack, FailureKeepsTheOldFileAndTellsOnceWithoutBlocking) {
  const std::string old_file =
      "7:30,," MON ",,,," FRI ",," ONCE CRLF "7:30,," MON ",,,,,," ONCE CRLF;
  Rig rig(old_file);
  storage::SystemCalls calls = storage::real_system_calls();
  calls.write = half_then_full;
  storage::SystemFiles failing(calls);
  rig.arm_over(failing);

  disk_full = true;
  rig.tick(mon(7, 30, 0));
  disk_full = false;
  // Both rows sounded although both write-backs failed; the user was told once, in passing.
  EXPECT_EQ(rig.form.fake_player.played.size(), 2u);
  EXPECT_EQ(read_bytes("clock.ini"), old_file);
  EXPECT_EQ(rig.form.notices,
            std::vector<std::u16string>{std::u16string(plan::write_failed_notice)});
  EXPECT_TRUE(rig.form.messages.empty());
  EXPECT_EQ(rig.list(), std::vector<std::u16string>{u"7:30,,,,,,金,,単,"})
      << "the list shows what was meant to be written, Monday struck";
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";

  // The table kept Monday's blanks, so the next write that succeeds carries them, and the
  // notice is withdrawn.
  rig.tick(fri(7, 30, 0));
  EXPECT_EQ(rig.form.fake_player.played.size(), 3u);
  EXPECT_EQ(read_bytes("clock.ini"), "");
  EXPECT_EQ(rig.form.notices,
            (std::vector<std::u16string>{std::u16string(plan::write_failed_notice), u""}));
  EXPECT_TRUE(rig.list().empty());
}

TEST(WriteBack, UnreadableFileDoesNotEmptyTheList) {
  Rig rig("7:30,," MON ",,,," FRI ",," ONCE CRLF "9:00,," MON ",,,,,," WEEKLY CRLF);
  RecordingFiles files;
  rig.arm_over(files);
  files.after_replace = [&](const std::filesystem::path&) { files.refuse_reads = true; };
  rig.tick(mon(7, 30, 0));
  // The write went through, so the list shows what clock.ini now holds.
  EXPECT_EQ(read_bytes("clock.ini"),
            "7:30,,,,,," FRI ",," ONCE "," CRLF "9:00,," MON ",,,,,," WEEKLY "," CRLF);
  EXPECT_EQ(rig.list(), (std::vector<std::u16string>{u"7:30,,,,,,金,,単,", u"9:00,,月,,,,,,毎,"}));
}

}  // namespace
