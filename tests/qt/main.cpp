// The Qt tests run on a real QApplication, on the offscreen platform unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "qt/fonts.h"
#include "qt/translations.h"
#include "qt_test_support.h"

namespace {

// Each test starts with no closer of an earlier test still waiting for a box: closers left by a
// step whose box never came are no longer waiting once their test is over.
class ForgetClosers : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { testing_support::forget_box_closers(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The user's settings and data in folders of the run's own: what was left there (the file
  // dialog's history, a user's MIME folder without its database) changes what a dialog shows.
  const QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
  QApplication app(argc, argv);
  qt::install_font_stand_ins();
  qt::install_japanese_translations();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ForgetClosers);
  testing_support::UnawaitedBoxes watch;
  return RUN_ALL_TESTS();
}
