// What the toolkit's controls do of their own accord, met the way a user meets it: keys typed
// into the boxes against tempting choices, clicks in the list and in the file dialog, and texts
// from files that look like markup or carry bytes that are no characters.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>

#include "qt_test_support.h"
#include "support/case_name.h"
#include "support/control_cases.h"
#include "window/display.h"

namespace {

using testing_support::Backend;
using testing_support::every_day_weekly;
using testing_support::q;
using testing_support::QtWindow;
using testing_support::read_bytes;
using testing_support::rows_on;
using testing_support::show;
using testing_support::write_bytes;

// The drop-down opened with F4 and a choice taken with the arrow keys and Enter. (A click into
// the list just after it opens is ignored by the box, as the opening click's release.)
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

void click(QtWindow& w, const char* name) {
  QTest::mouseClick(w.find<QAbstractButton>(name), Qt::LeftButton);
}

// Clicks into the box's text field and types, as a user does.
void type_into(QComboBox* box, const QString& keys) {
  QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
  QTest::keyClicks(box->lineEdit(), keys);
}

void click_row(QListView* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(list->model()->index(row, 0)).center());
}

using testing_support::TypingCase;

class TypingInTheBoxes : public ::testing::TestWithParam<TypingCase> {};
INSTANTIATE_TEST_SUITE_P(, TypingInTheBoxes,
                         ::testing::ValuesIn(rows_on(testing_support::typing_cases, Backend::qt)),
                         testing_support::RowName{});

TEST_P(TypingInTheBoxes, KeepsExactlyWhatWasTyped) {
  const TypingCase& c = GetParam();
  QtWindow w;
  write_bytes("hour.ini", c.hour_ini);
  w.open();
  show(w);
  auto* hours = w.find<QComboBox>("Combo1");
  auto* minutes = w.find<QComboBox>("on_time");
  const int hour_choices = hours->count();
  const int minute_choices = minutes->count();
  for (auto [box, keys] : {std::pair{hours, c.hour}, {minutes, c.minute}}) {
    if (c.dropped) {
      QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
      QTest::keyClick(box->lineEdit(), Qt::Key_F4);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box->view()->window()));
      // The keys go where the keyboard is while the list is down.
      QTest::keyClicks(QApplication::focusWidget(), q(keys));
      if (c.enter) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      box->hidePopup();
    } else {
      type_into(box, q(keys));
      if (c.enter) QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }
  }
  EXPECT_EQ(hours->currentText(), q(c.hour));
  EXPECT_EQ(minutes->currentText(), q(c.minute));
  click(w, "save");
  EXPECT_EQ(read_bytes("clock.ini"), c.time + every_day_weekly + "\r\n");
  EXPECT_EQ(hours->count(), hour_choices) << "nothing typed becomes a choice";
  EXPECT_EQ(minutes->count(), minute_choices);
}

TEST(ControlsWindow, PickingAChoiceFromTheDropDownFillsTheBox) {
  QtWindow w;
  // The hours 7, 17 and a duplicated code (ED 40, 纊).
  write_bytes("hour.ini", "7,17,\xed\x40\r\n00,30\r\n\r\n");
  w.open();
  show(w);
  auto* hours = w.find<QComboBox>("Combo1");
  pick(hours, 1);
  EXPECT_EQ(hours->currentText(), "17");
  pick(hours, 2);
  EXPECT_EQ(hours->currentText(), QStringLiteral("纊")) << "the choice shows as its character";
  pick(w.find<QComboBox>("on_time"), 1);
  click(w, "save");
  EXPECT_EQ(read_bytes("clock.ini"), "\xfa\x5c:30" + every_day_weekly + "\r\n")
      << "the character picked is registered in its usual code, as if typed";
}

using testing_support::PickCase;

class PickedChoice : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickedChoice, RegistersTheChoicesOwnText) {
  const PickCase& c = GetParam();
  QtWindow w;
  write_bytes("hour.ini", c.hours + "\r\n00,30\r\n\r\n");
  w.open();
  show(w);
  auto* hours = w.find<QComboBox>("Combo1");
  pick(hours, 1);
  ASSERT_EQ(hours->currentText(), q(c.shown));
  pick(w.find<QComboBox>("on_time"), 1);
  auto seen = testing_support::close_next_boxes();
  click(w, "save");
  if (c.notice.empty()) {
    EXPECT_TRUE(seen->empty());
    const std::string written = read_bytes("clock.ini");
    EXPECT_TRUE(written == c.line) << "written: " << written.size() << " bytes, "
                                   << written.substr(written.size() > 40 ? written.size() - 40 : 0);
  } else {
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->at(0).text, q(c.notice));
    EXPECT_FALSE(std::filesystem::exists("clock.ini"));
    EXPECT_EQ(w.list_count(), 0);
  }
}
INSTANTIATE_TEST_SUITE_P(, PickedChoice,
                         ::testing::ValuesIn(rows_on(testing_support::pick_cases, Backend::qt)),
                         testing_support::RowName{});

TEST(ControlsWindow, APastedLongTextIsNotCut) {
  QtWindow w;
  w.open();
  show(w);
  const QString long_hour(40'000, QLatin1Char('1'));
  QApplication::clipboard()->setText(long_hour);
  auto* hours = w.find<QComboBox>("Combo1");
  QTest::mouseClick(hours->lineEdit(), Qt::LeftButton);
  QTest::keyClick(hours->lineEdit(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(hours->currentText().size(), long_hour.size());
  type_into(w.find<QComboBox>("on_time"), "30");
  click(w, "save");
  EXPECT_EQ(read_bytes("clock.ini"), long_hour.toStdString() + ":30" + every_day_weekly + "\r\n");
}

TEST(ControlsWindow, AfterADeleteOrARefillNothingIsSelected) {
  QtWindow w;
  write_bytes("clock.ini", "A\r\nB\r\nC\r\nD\r\n");
  w.open();
  show(w);
  auto* list = w.list();
  EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty()) << "start-up selects nothing";

  click_row(list, 0);
  click(w, "del");
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\nC\r\nD\r\n");
  EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
  click(w, "del");
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\nC\r\nD\r\n") << "a second press deletes nothing";

  click_row(list, 1);
  click(w, "del");
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\nD\r\n");
  click(w, "del");
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\nD\r\n");

  // A refill (as the write-back after a one-time entry does) keeps no selection either.
  click_row(list, 1);
  w.form->set_items(window::Control::on_List, {u"B", u"D"});
  EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
  click(w, "del");
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\nD\r\n");
}

TEST(ControlsWindow, ALongPathBreaksAfterItsSeparatorsAndBlanksWithinTheLabel) {
  QtWindow w;
  const std::string path =
      "/home/someone/sounds/chimes and bells/a rather long folder name/the signal.wav";
  write_bytes("hour.ini", "7\r\n30\r\n" + path + "\r\n");
  w.open();
  show(w);
  auto* label = w.find<QLabel>("Label2");
  const QStringList lines = label->text().split(QLatin1Char('\n'));
  EXPECT_GT(lines.size(), 1);
  EXPECT_EQ(lines.join(QString()).toStdString(), path) << "nothing but line breaks is added";
  for (qsizetype i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].toStdString());
    EXPECT_LE(label->fontMetrics().horizontalAdvance(lines[i]), label->contentsRect().width());
    if (i + 1 < lines.size()) {
      EXPECT_TRUE(lines[i].endsWith(QLatin1Char('/')) || lines[i].endsWith(QLatin1Char(' ')));
      const QString& next = lines[i + 1];
      qsizetype piece = 0;
      while (piece < next.size() && next[piece] != QLatin1Char('/') && next[piece] != ' ') ++piece;
      EXPECT_GT(label->fontMetrics().horizontalAdvance(lines[i] + next.left(piece + 1)),
                label->contentsRect().width())
          << "a line is broken only where its next piece does not fit";
    }
  }
}

TEST(ControlsWindow, TextsThatLookLikeMarkupShowAsTheyStand) {
  QtWindow w;
  write_bytes("hour.ini", "7\r\n30\r\nsounds/<b>bell</b>.wav\r\n");
  write_bytes("clock.ini", "<i>7</i>:30&amp;\r\n");
  w.open();
  show(w);
  for (auto* label : w.form->findChildren<QLabel*>()) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  auto* path = w.find<QLabel>("Label2");
  EXPECT_EQ(path->text().remove(QLatin1Char('\n')), "sounds/<b>bell</b>.wav");
  EXPECT_EQ(w.list_line(0), "<i>7</i>:30&amp;");

  // A box's text is plain too.
  Qt::TextFormat box_format = Qt::AutoText;
  auto seen = testing_support::close_next_boxes([&] {
    box_format = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->textFormat();
  });
  click(w, "save");  // both boxes empty
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(box_format, Qt::PlainText);
}

TEST(ControlsWindow, TheFileDialogOffersWavAndEveryFile) {
  QtWindow w;
  write_bytes("bell.wav", "RIFF");
  write_bytes("chime", "RIFF");
  write_bytes("notes.txt", "");
  w.open();
  const QString folder = QString::fromStdString(std::filesystem::current_path().string());

  QStringList described;
  QStringList listed_wav, listed_all;
  auto listed = [](QFileDialog* dialog) {
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
      names << view->model()->index(r, 0, view->rootIndex()).data().toString();
    }
    names.sort();
    return names;
  };
  auto* poll = new QTimer(qApp);
  int stage = 0;
  QObject::connect(poll, &QTimer::timeout, poll, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (stage == 0) {
      for (int i = 0; i < types->count(); ++i) described << types->itemText(i);
      dialog->setDirectory(folder);
      stage = 1;
    } else if (stage == 1) {
      listed_wav = listed(dialog);
      if (listed_wav.isEmpty()) return;  // the folder is read in the background
      QTest::keyClick(types, Qt::Key_Down);
      stage = 2;
    } else {
      listed_all = listed(dialog);
      if (listed_all.size() < 3) return;
      poll->deleteLater();
      dialog->reject();
    }
  });
  poll->start(5);
  click(w, "Command2");
  EXPECT_EQ(described, QStringList({"*.wav", "*.*"})) << "described exactly as given";
  EXPECT_EQ(listed_wav, QStringList({"bell.wav"}));
  EXPECT_EQ(listed_all, QStringList({"bell.wav", "chime", "notes.txt"}))
      << "every file, also a name without a dot";
}

TEST(ControlsWindow, TheListShowsEachCharacterAndTheFileKeepsItsBytes) {
  const auto cases = rows_on(testing_support::shown_cases, Backend::qt);
  std::string before;
  for (const auto& c : cases) before += c.line + "\r\n";
  QtWindow w;
  write_bytes("clock.ini", before);
  // A choice and a path with duplicated codes show as their characters too.
  write_bytes("hour.ini", "\xed\x40,7\r\n30\r\n/tmp/\x87\x90\x80.wav\r\n");
  w.open();
  show(w);
  auto* list = w.list();
  ASSERT_EQ(w.list_count(), static_cast<int>(cases.size())) << "one row per line";
  for (int i = 0; i < w.list_count(); ++i) {
    const auto& c = cases[static_cast<std::size_t>(i)];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(w.list_line(i), q(c.shown));
    EXPECT_EQ(list->visualRect(list->model()->index(i, 0)).height(),
              list->visualRect(list->model()->index(0, 0)).height())
        << "one row high";
  }
  EXPECT_EQ(w.find<QComboBox>("Combo1")->itemText(0), QStringLiteral("纊"));
  EXPECT_EQ(w.find<QLabel>("Label2")->text().remove(QLatin1Char('\n')),
            QStringLiteral("/tmp/≒\uFFFD.wav"));

  type_into(w.find<QComboBox>("Combo1"), "9");
  type_into(w.find<QComboBox>("on_time"), "00");
  click(w, "save");
  EXPECT_EQ(read_bytes("clock.ini"), before + "9:00" + every_day_weekly + "\r\n")
      << "every line is written back with its own bytes";

  // Typed, the character is stored in its usual code.
  for (const char* box : {"Combo1", "on_time"}) {
    QTest::mouseClick(w.find<QComboBox>(box)->lineEdit(), Qt::LeftButton);
    QTest::keyClick(w.find<QComboBox>(box)->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.find<QComboBox>(box)->lineEdit(), Qt::Key_Delete);
  }
  // Japanese comes through the input method, which commits the composed text.
  auto* hour_field = w.find<QComboBox>("Combo1")->lineEdit();
  QTest::mouseClick(hour_field, Qt::LeftButton);
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("纊"));
  QApplication::sendEvent(hour_field, &commit);
  type_into(w.find<QComboBox>("on_time"), "01");
  click(w, "save");
  EXPECT_EQ(read_bytes("clock.ini"), before + "9:00" + every_day_weekly + "\r\n" + "\xfa\x5c:01" +
                                         every_day_weekly + "\r\n");
}

TEST(ControlsWindow, AnAbsurdlyLongLineShowsCutAndIsWrittenBackWhole) {
  QtWindow w;
  std::string before = "7:30,";
  before.append(10'000'000, 'x').append("\r\n8:00\r\n");
  write_bytes("clock.ini", before);
  w.open();
  show(w);
  ASSERT_EQ(w.list_count(), 2);
  const QString first = w.list_line(0);
  EXPECT_EQ(first.size(), static_cast<qsizetype>(window::display_limit + 1));
  EXPECT_TRUE(first.startsWith("7:30,xxx"));
  EXPECT_EQ(first.back(), QChar(window::display_cut_mark));
  EXPECT_EQ(w.list_line(1), "8:00");
  EXPECT_EQ(w.form->items(window::Control::on_List).front().size(), 10'000'005u);

  type_into(w.find<QComboBox>("Combo1"), "9");
  click(w, "save");
  EXPECT_TRUE(read_bytes("clock.ini") == before + "9:" + every_day_weekly + "\r\n");
}

}  // namespace
