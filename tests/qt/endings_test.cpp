// The endings that are not END: each signal, and the window destroyed from outside, reach the
// window's thread as one ending, and the signals' default actions come back afterwards; a
// second signal ends the process however the first ending fares; and an ending by signal tells
// a failed last write on standard error, never in a box that no one answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <thread>

#include "qt/endings.h"
#include "qt/qt_form.h"
#include "support/owed_strike.h"

namespace {

using qt::Endings;

// Serves the window's events until `ended` is true or five seconds have passed.
bool served_until(const int& ended, int wanted) {
  QElapsedTimer waited;
  waited.start();
  while (ended < wanted && waited.elapsed() < 5000) QCoreApplication::processEvents();
  return ended >= wanted;
}

TEST(Endings, EachSignalEndsOnceOnTheWindowsThreadThenItsDefaultComesBack) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    {
      Endings endings;
      int ended = 0;
      endings.on_end([&] { ++ended; });
      ASSERT_EQ(::raise(number), 0);
      EXPECT_EQ(ended, 0) << "nothing of the ending runs in the signal's handler";
      EXPECT_TRUE(served_until(ended, 1));
    }
    struct sigaction now {};
    ASSERT_EQ(::sigaction(number, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}

TEST(Endings, OnlyTheServersReportThatTheWatchedWindowWasDestroyedEndsIt) {
  Endings endings;
  int ended = 0;
  endings.on_end([&] { ++ended; });
  const QByteArray xcb("xcb_generic_event_t");
  const auto destroy = [](std::uint32_t window, bool sent_by_a_client) {
    xcb_destroy_notify_event_t event{};
    event.response_type =
        static_cast<std::uint8_t>(XCB_DESTROY_NOTIFY | (sent_by_a_client ? 0x80 : 0));
    event.event = window;
    event.window = window;
    return event;
  };
  qintptr result = 0;
  struct Case {
    const char* name;
    xcb_destroy_notify_event_t event;
    QByteArray type;
    int ended;
  };
  auto before_watching = destroy(0x400007, false);
  ASSERT_FALSE(endings.nativeEventFilter(xcb, &before_watching, &result));
  EXPECT_EQ(ended, 0) << "a window not yet watched";
  endings.watch_window(0x400007);
  const Case cases[] = {
      {"another window destroyed", destroy(0x400123, false), xcb, 0},
      {"a report sent by another client", destroy(0x400007, true), xcb, 0},
      {"another window system's event", destroy(0x400007, false), QByteArray("windows_MSG"), 0},
      {"the window destroyed", destroy(0x400007, false), xcb, 1},
      {"a second report of it", destroy(0x400007, false), xcb, 1},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(endings.nativeEventFilter(c.type, &c.event, &result)) << "Qt sees it as well";
    EXPECT_EQ(ended, c.ended);
  }
}

// The first ending hangs (a write stuck on a dead network folder, say); the second signal, from
// outside, ends the process by its own default action all the same.
void hang_in_the_ending_until_a_second_signal(int second) {
  // Where the second signal is ignored, the process ends by itself after 3 s, and the test fails.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::_exit(0);
  }).detach();
  Endings endings;
  endings.on_end([second] {
    std::thread([second] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::kill(::getpid(), second);
    }).detach();
    for (;;) ::pause();
  });
  ::raise(SIGTERM);
  for (;;) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TEST(EndingsDeathTest, ASecondSignalEndsTheProcessEvenWhenTheFirstEndingIsStuck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int second : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(second);
    EXPECT_EXIT(hang_in_the_ending_until_a_second_signal(second), testing::KilledBySignal(second),
                "");
  }
}

TEST(Endings, ASignalEndingTellsAFailedLastWriteOnStandardErrorWithoutABox) {
  testing_support::OwedStrike owed;
  qt::QtForm form(owed.files, owed.clock, owed.player);
  form.show();
  owed.owe(form, form.shared());  // still owed when the signal comes
  ASSERT_EQ(owed.files.writes, 1);
  Endings endings;
  int ended = 0;
  endings.on_end([&] {
    qt::end_unattended(form);
    ++ended;
  });
  testing::internal::CaptureStderr();
  ASSERT_EQ(::raise(SIGTERM), 0);
  const bool served = served_until(ended, 1);
  const std::string told = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(served);
  EXPECT_FALSE(form.isVisible()) << "the window closed as END closes it";
  EXPECT_EQ(owed.files.writes, 2) << "the last try was made";
  EXPECT_EQ(told, "porone: clock.ini に書き込めませんでした。\n");
  // The test's watch of boxes fails the test on any modal box that opened meanwhile.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
