// Arming and the minute tick through the real window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <chrono>

#include "events/events.h"
#include "qt/system_clock.h"
#include "qt_test_support.h"

namespace {

using testing_support::QtWindow;
using testing_support::read_bytes;
using testing_support::write_bytes;

TEST(SchedulingWindow, StartArmsOnlyWithASoundFile) {
  QtWindow w;
  write_bytes("clock.ini", "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n");
  w.open();
  auto seen = testing_support::close_next_boxes();
  QTest::mouseClick(w.find<QPushButton>("str"), Qt::LeftButton);
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(seen->at(0).text, QStringLiteral("音楽ファイル未設定。"));
  EXPECT_EQ(w.find<QPushButton>("str")->text(), "START");
  EXPECT_EQ(w.form->shared().run_mode, plan::run_mode_started);

  QtWindow armed;
  write_bytes("clock.ini", "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n");
  write_bytes("hour.ini", "7\r\n30\r\n/tmp/chime.wav\r\n");
  armed.open();
  QTest::mouseClick(armed.find<QPushButton>("str"), Qt::LeftButton);
  EXPECT_EQ(armed.find<QPushButton>("str")->text(), QStringLiteral("実行中"));
  armed.clock.set(2026, 12, 21, 7, 30, 0, 6);  // a Monday
  events::tick(*armed.form, armed.form->shared(), armed.form->files(), armed.form->clock(),
               armed.form->player());
  EXPECT_EQ(armed.player.played, std::vector<std::u16string>{u"/tmp/chime.wav"});
  events::tick(*armed.form, armed.form->shared(), armed.form->files(), armed.form->clock(),
               armed.form->player());
  EXPECT_EQ(armed.player.played.size(), 1u) << "a second reading of 7:30:00 does not sound";
}

TEST(SchedulingWindow, AOneTimeEntryIsConsumedAndTheListReloaded) {
  QtWindow w;
  write_bytes("clock.ini", "7:30,,\x8c\x8e,,,,\x8b\xe0,,\x92\x50\r\n8:00,,,,,,,,\x96\x88\r\n");
  write_bytes("hour.ini", "7\r\n30\r\n/tmp/chime.wav\r\n");
  w.open();
  QTest::mouseClick(w.find<QPushButton>("str"), Qt::LeftButton);
  w.clock.set(2026, 12, 21, 7, 30, 0, 6);  // Monday
  events::tick(*w.form, w.form->shared(), w.form->files(), w.form->clock(), w.form->player());
  EXPECT_EQ(w.player.played.size(), 1u);
  EXPECT_EQ(read_bytes("clock.ini"), "7:30,,,,,,\x8b\xe0,,\x92\x50,\r\n")
      << "Monday struck, the weekly row without a day dropped, ten cells each";
  auto* list = w.list();
  ASSERT_EQ(list->model()->rowCount(), 1);
  EXPECT_EQ(w.list_line(0), QStringLiteral("7:30,,,,,,金,,単,"));

  w.clock.set(2026, 12, 25, 7, 30, 0, 6);  // Friday
  events::tick(*w.form, w.form->shared(), w.form->files(), w.form->clock(), w.form->player());
  EXPECT_EQ(w.player.played.size(), 2u);
  EXPECT_EQ(read_bytes("clock.ini"), "");
  EXPECT_EQ(list->model()->rowCount(), 0);
  EXPECT_EQ(w.find<QPushButton>("str")->text(), QStringLiteral("実行中"));
}

// The machine's own clock, as the tick uses it: a wait for a second that is already over (a timer
// that fired late) returns at once, or the minute it was to read would be read a second late; a
// wait for the current second ends with the clock showing the next.
TEST(QtClock, TheWaitEndsWithTheNextSecondAndNeverWaitsForOneThatIsOver) {
  qt::SystemClock clock;
  for (int i = 0; i < 3; ++i) {
    const window::LocalTime before = clock.now();
    clock.wait_for_second_after(before);
    EXPECT_FALSE(window::same_second(clock.now(), before)) << "wait " << i;
  }
  const window::LocalTime over = window::add_milliseconds(clock.now(), -1000);
  const auto begun = std::chrono::steady_clock::now();
  clock.wait_for_second_after(over);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(500))
      << "it slept for a second that was over";
}

}  // namespace
