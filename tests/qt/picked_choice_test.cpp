// A choice picked from a box's drop-down that shows otherwise than its own text: registering
// takes the choice's own text, never the marks it shows with.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <string>

#include "qt_test_support.h"
#include "support/case_name.h"

namespace {

using testing_support::PrintTo;
using testing_support::QtWindow;
using testing_support::read_bytes;
using testing_support::write_bytes;

// 日,月,火,水,木,金,土,毎 in CP932: the week as the window starts.
const std::string every_day_weekly =
    ",\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88";

// The drop-down opened with F4 and the choice taken with the arrow keys and Enter.
void pick(QComboBox* box, int row) {
  QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
  QTest::keyClick(box->lineEdit(), Qt::Key_F4);
  QAbstractItemView* view = box->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  QTest::keyClick(view, Qt::Key_Home);
  for (int i = 0; i < row; ++i) QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Return);
  QTRY_VERIFY(!view->window()->isVisible());
}

const std::string long_hour(1'100, '1');  // longer than a choice shows

struct PickCase {
  const char* name;
  std::string hours;  // the second choice is the one picked
  QString shown;      // what the box shows once it is picked
  QString notice;     // the box the registration shows, if any
  std::string line;   // the entry written, if any
};

const PickCase pick_cases[] = {
    {"a choice holding a lone LF", "7,1\n2", QStringLiteral("1↓2"),
     QStringLiteral("時刻に使えない文字が含まれています。"), ""},
    {"a choice cut to fit", "7," + long_hour,
     QString::fromStdString(long_hour.substr(0, 1'024)) + QStringLiteral("…"), "",
     long_hour + ":30" + every_day_weekly + "\r\n"},
};

class PickedChoice : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickedChoice, RegistersTheChoicesOwnText) {
  const PickCase& c = GetParam();
  QtWindow w;
  write_bytes("hour.ini", c.hours + "\r\n00,30\r\n\r\n");
  w.open();
  w.form->show();
  QApplication::setActiveWindow(w.form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
  auto* hours = w.find<QComboBox>("Combo1");
  pick(hours, 1);
  ASSERT_EQ(hours->currentText(), c.shown);
  pick(w.find<QComboBox>("on_time"), 1);
  auto seen = testing_support::close_next_boxes();
  QTest::mouseClick(w.find<QAbstractButton>("save"), Qt::LeftButton);
  if (c.notice.isEmpty()) {
    EXPECT_TRUE(seen->empty());
    const std::string written = read_bytes("clock.ini");
    EXPECT_TRUE(written == c.line) << "written: " << written.size() << " bytes, "
                                   << written.substr(written.size() > 40 ? written.size() - 40 : 0);
  } else {
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->at(0).text, c.notice);
    EXPECT_FALSE(std::filesystem::exists("clock.ini"));
    EXPECT_EQ(w.list_count(), 0);
  }
}
INSTANTIATE_TEST_SUITE_P(, PickedChoice, ::testing::ValuesIn(pick_cases),
                         testing_support::RowName{});

}  // namespace
