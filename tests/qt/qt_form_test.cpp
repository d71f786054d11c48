#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "qt/fonts.h"
#include "qt_test_support.h"
#include "window/form_table.h"

namespace {

using testing_support::q;
using testing_support::QtWindow;
using testing_support::read_bytes;
using testing_support::write_bytes;
using window::Control;

QString name_of(const window::ControlSpec& c) {
  return QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
}

// 時 in CP932 is 8E 9E; the demo settings: hours 7 and 8, minutes 00 and 30, a sound path.
constexpr std::string_view hour_ini = "7,8\r\n00,30\r\n/tmp/chime,1.wav\r\n";

TEST(QtFormWindow, IsBuiltFromTheControlTable) {
  QtWindow w;
  w.open();
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
  ASSERT_EQ(dpi, 96.0) << "the pixel figures below are for 96 dots per inch";

  EXPECT_EQ(w.form->objectName(), "Form1");
  EXPECT_EQ(w.form->windowTitle(), QStringLiteral("ポロネ"));
  EXPECT_EQ(w.form->size(), QSize(314, 271));
  EXPECT_EQ(w.form->minimumSize(), w.form->maximumSize()) << "the client area is fixed";
  EXPECT_EQ(w.form->windowIcon().availableSizes().value(0), QSize(32, 32));

  int shown = 0;
  for (const auto& c : window::control_specs()) {
    SCOPED_TRACE(c.name.data());
    QObject* object = w.form->findChild<QObject*>(name_of(c));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object, w.form->control(c.id));
    auto* widget = qobject_cast<QWidget*>(object);
    if (c.kind == window::Kind::timer || c.kind == window::Kind::file_dialog) {
      EXPECT_EQ(widget, nullptr);
      continue;
    }
    ++shown;
    ASSERT_NE(widget, nullptr);
    const QString container = c.container == Control::Form1 ? QStringLiteral("Form1")
                                                            : name_of(window::spec_of(c.container));
    EXPECT_EQ(widget->parentWidget()->objectName(), container);
    EXPECT_EQ(widget->geometry(), QRect(qRound(c.left / 15.0), qRound(c.top / 15.0),
                                        qRound(c.width / 15.0), qRound(c.height / 15.0)));
    if (c.font) {
      EXPECT_EQ(widget->font().family(), q(c.font->family));
      EXPECT_DOUBLE_EQ(widget->font().pointSizeF(), c.font->centipoints / 100.0);
      EXPECT_EQ(widget->font().bold(), c.font->weight >= 700);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(button->text(), q(c.caption));
      EXPECT_EQ(button->isChecked(), c.checked);
    }
    if (auto* push = qobject_cast<QPushButton*>(widget)) {
      EXPECT_FALSE(push->isDefault());
      EXPECT_FALSE(push->autoDefault());
    }
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
      EXPECT_EQ(frame->title(), q(c.caption));
    }
  }
  EXPECT_EQ(shown, 22);

  auto* clock_label = w.find<QLabel>("nou_t");
  EXPECT_EQ(clock_label->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  EXPECT_TRUE(clock_label->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(w.find<QLabel>("Label1")->text(), ":");
  EXPECT_EQ(w.list()->selectionMode(), QAbstractItemView::SingleSelection);
  for (const char* box : {"Combo1", "on_time"}) {
    auto* combo = w.find<QComboBox>(box);
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->insertPolicy(), QComboBox::NoInsert) << "Enter must not add choices";
  }
}

TEST(QtFormWindow, TabOrderFollowsTheTableAndFocusStartsInTheList) {
  QtWindow w;
  w.open();
  w.form->show();
  QApplication::setActiveWindow(w.form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
  EXPECT_EQ(QApplication::focusWidget(), w.find<QWidget>("on_List"));

  // Tab walks the table's order; labels and frames take no focus, and the option group is one
  // stop (the selected option), and after the last control it comes back to the list.
  QStringList expected;
  for (const auto& c : window::control_specs()) {
    const bool focusable = c.tab_index >= 0 && c.kind != window::Kind::label &&
                           c.kind != window::Kind::frame && c.id != Control::Option2;
    if (focusable) expected << name_of(c);
  }
  expected << "on_List";
  QStringList chain;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    QWidget* focused = QApplication::focusWidget();
    QWidget* named = focused;
    while (named && named->objectName().isEmpty()) named = named->parentWidget();
    chain << (named ? named->objectName() : QStringLiteral("?"));
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  EXPECT_EQ(chain, expected);
}

TEST(QtFormWindow, StartUpFillsTheBoxesAndTheListAndCreatesNoFile) {
  QtWindow w;
  write_bytes("hour.ini", hour_ini);
  write_bytes("clock.ini", "7:30,,\x8c\x8e,,,,\x8b\xe0,,\x96\x88\r\n\r\n8:00,,,,,,,,\x92\x50\r\n");
  w.clock.set(2026, 12, 21, 7, 5, 0);
  w.open();
  EXPECT_EQ(w.find<QLabel>("nou_t")->text(), "7:05:00");
  EXPECT_EQ(w.find<QLabel>("Label2")->text().remove(QLatin1Char('\n')), "/tmp/chime,1.wav");
  auto* hours = w.find<QComboBox>("Combo1");
  ASSERT_EQ(hours->count(), 2);
  EXPECT_EQ(hours->itemText(1), "8");
  EXPECT_EQ(hours->currentText(), "") << "no choice is picked at start-up";
  EXPECT_EQ(w.find<QComboBox>("on_time")->count(), 2);
  auto* list = w.list();
  ASSERT_EQ(list->model()->rowCount(), 2) << "the line behind the empty line is kept";
  EXPECT_EQ(w.list_line(0), QStringLiteral("7:30,,月,,,,金,,毎"));
  EXPECT_EQ(w.list_line(1), QStringLiteral("8:00,,,,,,,,単"));
  EXPECT_EQ(w.form->shared().run_mode, plan::run_mode_started);

  QtWindow empty;
  empty.open();
  EXPECT_EQ(empty.find<QComboBox>("Combo1")->count(), 0);
  EXPECT_EQ(empty.list_count(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(empty.folder.path())) << "start-up writes nothing";
}

// A refill keeps the items that stay, yet must leave the list as emptying and filling it would:
// the new lines in order, nothing chosen.
TEST(QtFormWindow, RefillingTheListGivesTheNewLinesWithNothingChosen) {
  using Lines = std::vector<std::u16string>;
  struct RefillCase {
    const char* name;
    Lines before, after;
  };
  const RefillCase cases[] = {
      {"one line changed in the middle", {u"a", u"b", u"c"}, {u"a", u"B", u"c"}},
      {"one line gone", {u"a", u"b", u"c", u"d"}, {u"a", u"c", u"d"}},
      {"the last line gone", {u"a", u"b"}, {u"a"}},
      {"every line gone", {u"a", u"b", u"c"}, {}},
      {"lines added in the middle", {u"a", u"d"}, {u"a", u"b", u"c", u"d"}},
      {"into an empty list", {}, {u"a", u"b"}},
      {"repeated lines, one of them gone", {u"x", u"x", u"x"}, {u"x", u"x"}},
      {"nothing shared", {u"a", u"b"}, {u"c", u"d", u"e"}},
      {"the same lines", {u"a", u"b"}, {u"a", u"b"}},
  };
  QtWindow w;
  w.open();
  auto* list = w.list();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.form->set_items(Control::on_List, c.before);
    if (w.list_count() > 0) {
      list->setCurrentIndex(list->model()->index(w.list_count() - 1, 0));
      ASSERT_TRUE(w.form->selected_index(Control::on_List).has_value());
    }
    w.form->set_items(Control::on_List, c.after);
    EXPECT_EQ(w.form->items(Control::on_List), c.after);
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(w.form->selected_index(Control::on_List), std::nullopt);
    EXPECT_FALSE(list->currentIndex().isValid());
  }
}

TEST(QtFormWindow, TimerIsPreciseAndFiresJustAfterTheNextSecond) {
  QtWindow w;
  w.clock.set(2026, 12, 21, 7, 29, 59, 300);
  w.open();
  auto* timer = w.form->findChild<QTimer*>("Timer1");
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
  EXPECT_EQ(timer->interval(), 705);

  w.clock.set(2026, 12, 21, 7, 30, 0, 7);
  timer->start(0);  // the timer's own firing, now instead of in 705 ms
  for (int waited = 0; waited < 2000 && w.find<QLabel>("nou_t")->text() != "7:30:00"; waited += 5) {
    QTest::qWait(5);
  }
  EXPECT_EQ(w.find<QLabel>("nou_t")->text(), "7:30:00");
  EXPECT_EQ(timer->interval(), 998) << "re-armed to the second after";
}

TEST(QtFormWindow, MessageBoxIsModalWithOneOkAndTheTimerGoesOnMeanwhile) {
  QtWindow w;
  w.clock.set(2026, 12, 21, 7, 29, 59, 990);  // the real timer fires in 15 ms
  w.open();
  w.form->show();
  auto* clock_label = w.find<QLabel>("nou_t");
  QString label_while_open;
  w.clock.set(2026, 12, 21, 7, 30, 0, 5);
  auto seen = testing_support::close_next_boxes([&] {
    QTRY_COMPARE_WITH_TIMEOUT(clock_label->text(), QStringLiteral("7:30:00"), 5000);
    label_while_open = clock_label->text();
  });
  QTest::mouseClick(w.find<QPushButton>("str"), Qt::LeftButton);  // no sound file set
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(seen->at(0).title, QStringLiteral("確認！"));
  EXPECT_EQ(seen->at(0).text, QStringLiteral("音楽ファイル未設定。"));
  EXPECT_EQ(seen->at(0).buttons, 1);
  EXPECT_EQ(seen->at(0).icon, QMessageBox::NoIcon);
  EXPECT_TRUE(seen->at(0).modal);
  EXPECT_EQ(label_while_open, "7:30:00") << "timer events arrive while the box is open";
  EXPECT_EQ(w.find<QPushButton>("str")->text(), "START");
}

TEST(QtFormWindow, EndAndTheWindowManagerBothCloseWithoutWriting) {
  for (const bool by_button : {true, false}) {
    SCOPED_TRACE(by_button ? "END" : "window manager");
    QtWindow w;
    write_bytes("hour.ini", hour_ini);
    w.open();
    w.form->show();
    auto* timer = w.form->findChild<QTimer*>("Timer1");
    if (by_button) {
      QTest::mouseClick(w.find<QPushButton>("Command1"), Qt::LeftButton);
    } else {
      w.form->close();
    }
    EXPECT_FALSE(w.form->isVisible());
    EXPECT_FALSE(timer->isActive()) << "no tick after the unloading";
    EXPECT_EQ(read_bytes("hour.ini"), hour_ini);
    EXPECT_FALSE(std::filesystem::exists("clock.ini"));
  }
}

TEST(QtFormWindow, FontStandInsRenderBoldGothicAndRoundedClock) {
  QtWindow w;
  w.open();
  if (!qt::stand_ins_for(QStringLiteral("ＭＳ Ｐゴシック")).isEmpty()) {
    const QFontInfo colon(w.find<QLabel>("Label1")->font());
    EXPECT_TRUE(colon.bold());
    EXPECT_EQ(colon.family(), qt::stand_ins_for(QStringLiteral("ＭＳ Ｐゴシック")).front());
    EXPECT_EQ(colon.styleName(), "Bold") << "a real bold face, not a smeared regular";
  }
  const QStringList rounded = qt::stand_ins_for(QStringLiteral("HG丸ｺﾞｼｯｸM-PRO"));
  if (!rounded.isEmpty()) {
    EXPECT_EQ(QFontInfo(w.find<QLabel>("nou_t")->font()).family(), rounded.front());
  }
}

TEST(QtFormWindow, NameFiltersOfTheDialog) {
  EXPECT_EQ(qt::qt_name_filters(u"*.wav|*.wav|*.*|*.*"), QStringList({"*.wav (*.wav)", "*.* (*)"}))
      << "Qt's \"*.*\" would leave out names without a dot";
}

}  // namespace
