// The window used from the keyboard alone and through a screen reader: which keys press which
// control, what every control is called and what kind it is said to be, and where the keyboard
// stands after a delete.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <string>

#include "events/events.h"
#include "qt_test_support.h"
#include "support/case_name.h"
#include "support/control_cases.h"
#include "window/form_table.h"

namespace {

using testing_support::q;
using testing_support::QtWindow;
using testing_support::read_bytes;
using testing_support::show;
using testing_support::write_bytes;
using window::Control;

// Presses Tab until the focus is in the named control, as a user walks the window.
void tab_to(QtWindow& w, const char* name) {
  QWidget* target = w.find<QWidget>(name);
  for (int i = 0; i < 30 && QApplication::focusWidget() != target; ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), target) << name << " is never reached by Tab";
}

// 7:30 every day, weekly, in CP932, as the window registers it from start-up's settings.
const std::string seven_thirty =
    "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88\r\n";

using testing_support::Key;
using testing_support::KeyCase;

class KeyOnTheFocusedControl : public ::testing::TestWithParam<KeyCase> {};
INSTANTIATE_TEST_SUITE_P(, KeyOnTheFocusedControl,
                         ::testing::ValuesIn(testing_support::rows_on(
                             testing_support::key_cases, testing_support::Backend::qt)),
                         testing_support::RowName{});

TEST_P(KeyOnTheFocusedControl, PressesOnlyAFocusedButton) {
  const KeyCase& c = GetParam();
  QtWindow w;
  write_bytes("hour.ini", "7\r\n30\r\n\r\n");
  w.open();
  show(w);
  QTest::keyClicks(w.find<QComboBox>("Combo1")->lineEdit(), "7");
  QTest::keyClicks(w.find<QComboBox>("on_time")->lineEdit(), "30");
  w.find<QWidget>("on_List")->setFocus();
  tab_to(w, std::string(window::spec_of(c.focus).name).c_str());
  const QString check3_before = w.find<QAbstractButton>("Check3")->isChecked() ? "y" : "n";
  Qt::KeyboardModifiers modifiers = c.control_held ? Qt::ControlModifier : Qt::NoModifier;
  if (c.key == Key::keypad_enter) modifiers |= Qt::KeypadModifier;
  const Qt::Key key = c.key == Key::return_key     ? Qt::Key_Return
                      : c.key == Key::keypad_enter ? Qt::Key_Enter
                                                   : Qt::Key_Space;
  QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  if (c.registers) {
    EXPECT_EQ(read_bytes("clock.ini"), seven_thirty);
    EXPECT_EQ(w.find<QPushButton>("str")->text(), QStringLiteral("スタート"));
  } else {
    EXPECT_FALSE(std::filesystem::exists("clock.ini")) << "a button was pressed";
    EXPECT_EQ(w.find<QPushButton>("str")->text(), QStringLiteral("START"));
    EXPECT_EQ(w.find<QAbstractButton>("Check3")->isChecked() ? "y" : "n", check3_before);
  }
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no notice came up";
  for (auto* button : w.form->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isDefault() || button->autoDefault()) << "a default button exists";
  }
}

// A held Return repeats its key press; only the first one presses the button, or a held key
// would register, or arm and re-arm, as many times as the keyboard repeats.
TEST(KeyboardWindow, AHeldReturnPressesTheButtonOnce) {
  for (const char* button : {"save", "str"}) {
    SCOPED_TRACE(button);
    QtWindow w;
    write_bytes("hour.ini", "7\r\n30\r\n/tmp/chime.wav\r\n");
    w.open();
    show(w);
    QTest::keyClicks(w.find<QComboBox>("Combo1")->lineEdit(), "7");
    QTest::keyClicks(w.find<QComboBox>("on_time")->lineEdit(), "30");
    tab_to(w, button);
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeated);
    EXPECT_FALSE(std::filesystem::exists("clock.ini")) << "a repeated key press registered";
    EXPECT_EQ(w.find<QPushButton>("str")->text(), QStringLiteral("START"))
        << "a repeated key press armed the plan";
  }
}

TEST(KeyboardWindow, EnterOnStartArmsAndOnEndCloses) {
  QtWindow w;
  write_bytes("hour.ini", "7\r\n30\r\n/tmp/chime.wav\r\n");
  write_bytes("clock.ini", seven_thirty);
  w.open();
  show(w);
  tab_to(w, "str");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(w.find<QPushButton>("str")->text(), QStringLiteral("実行中"));
  EXPECT_EQ(w.form->shared().run_mode, plan::run_mode_armed);
  tab_to(w, "Command1");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(w.form->isVisible()) << "END pressed with Return closes the window";
}

// What a screen reader is told of each control: its name, in Japanese, and its kind.
TEST(KeyboardWindow, EveryControlHasANameAndARoleForAScreenReader) {
  QtWindow w;
  write_bytes("hour.ini", "7\r\n30\r\n/tmp/chime.wav\r\n");
  w.clock.set(2026, 12, 21, 7, 5, 0);
  w.open();
  struct Expected {
    const char* control;
    QString name;
    QAccessible::Role role;
  };
  const Expected expected[] = {
      {"on_List", "予定", QAccessible::List},
      {"nou_t", "時計", QAccessible::StaticText},
      {"save", "登録", QAccessible::Button},
      {"str", "START", QAccessible::Button},
      {"del", "削除", QAccessible::Button},
      {"Label1", ":", QAccessible::StaticText},
      {"Combo1", "時", QAccessible::ComboBox},
      {"Frame1", "曜日", QAccessible::Grouping},
      {"Frame2", "繰り返し", QAccessible::Grouping},
      {"Option1", "毎週", QAccessible::RadioButton},
      {"Option2", "1回", QAccessible::RadioButton},
      {"Check1", "日曜日", QAccessible::CheckBox},
      {"Check7", "土曜日", QAccessible::CheckBox},
      {"on_time", "分", QAccessible::ComboBox},
      {"Command1", "END", QAccessible::Button},
      {"Command2", "音設定", QAccessible::Button},
      {"Label2", "音楽ファイル", QAccessible::StaticText},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.control);
    QAccessibleInterface* control =
        QAccessible::queryAccessibleInterface(w.find<QWidget>(e.control));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->text(QAccessible::Name), e.name);
    EXPECT_EQ(control->role(), e.role);
  }
  // Every control of the table that shows is among them, named as its row says.
  for (const auto& c : window::control_specs()) {
    if (c.kind == window::Kind::timer || c.kind == window::Kind::file_dialog) continue;
    SCOPED_TRACE(c.name.data());
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(w.form->control(c.id));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->text(QAccessible::Name), q(window::accessible_name(c)));
  }
  // The text field of a box is called as its box; what the labels show is read as their
  // description.
  QAccessibleInterface* hour_field =
      QAccessible::queryAccessibleInterface(w.find<QComboBox>("Combo1")->lineEdit());
  EXPECT_EQ(hour_field->text(QAccessible::Name), "時");
  auto description = [&](const char* label) {
    return QAccessible::queryAccessibleInterface(w.find<QWidget>(label))
        ->text(QAccessible::Description);
  };
  EXPECT_EQ(description("nou_t"), "7:05:00");
  EXPECT_EQ(description("Label2"), "/tmp/chime.wav");
}

// START's new caption is its new name (the acceptance suite sees the change arrive over the
// accessibility bus), and the clock reads the time now when asked.
TEST(KeyboardWindow, StartsNewCaptionIsItsNameAndTheClockReadsTheTimeNow) {
  QtWindow w;
  write_bytes("hour.ini", "7\r\n30\r\n/tmp/chime.wav\r\n");
  write_bytes("clock.ini", seven_thirty);
  w.clock.set(2026, 12, 21, 7, 5, 0);
  w.open();
  show(w);
  tab_to(w, "str");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  w.clock.set(2026, 12, 21, 7, 5, 1);
  events::tick(*w.form, w.form->shared(), w.form->files(), w.form->clock(), w.form->player());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w.find<QWidget>("str"))->text(QAccessible::Name),
            "実行中");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w.find<QWidget>("nou_t"))
                ->text(QAccessible::Description),
            "7:05:01");
}

// After 削除 the keyboard keeps its place in the list without choosing anything: the next Down
// chooses the row that took the deleted one's place, or the last row when the last one went.
TEST(KeyboardWindow, AfterADeleteDownChoosesTheRowThatTookTheDeletedOnesPlace) {
  QtWindow w;
  write_bytes("clock.ini", "A\r\nB\r\nC\r\nD\r\n");
  w.open();
  show(w);
  auto* list = w.list();
  auto* del = w.find<QPushButton>("del");
  const auto selected = [&] {
    const QModelIndexList rows = list->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.front().row();
  };

  // Down Down from the top chooses B; 削除 by the keyboard (Tab to it, Space).
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(selected(), 1);
  tab_to(w, "del");
  QTest::keyClick(del, Qt::Key_Space);
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\nC\r\nD\r\n");
  EXPECT_EQ(selected(), -1) << "nothing is chosen for the user";
  EXPECT_EQ(list->currentIndex().row(), 1) << "the keyboard's place is where B stood";
  QTest::keyClick(del, Qt::Key_Space);
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\nC\r\nD\r\n") << "a second press deletes nothing";

  // Back in the list, Down chooses C, which now stands where B stood; 削除 by a click keeps the
  // focus in the list, which shows its place.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(selected(), 1);
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), "C");
  QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(selected(), 2) << "with a row chosen, Down moves on as always";
  del->setFocusPolicy(Qt::TabFocus);  // a click that leaves the focus where it was
  QTest::mouseClick(del, Qt::LeftButton);
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\nC\r\n");
  EXPECT_EQ(QApplication::focusWidget(), list);
  EXPECT_EQ(list->currentIndex().row(), 1) << "the last row went: the place is the new last row";
  EXPECT_EQ(selected(), -1);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(selected(), 1) << "Down chooses the last row, C";

  // Up from the place moves up as always; the only row deleted leaves no place.
  QTest::mouseClick(del, Qt::LeftButton);
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\n");
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(selected(), 0);
  QTest::mouseClick(del, Qt::LeftButton);
  EXPECT_EQ(read_bytes("clock.ini"), "");
  EXPECT_FALSE(list->currentIndex().isValid());
}

}  // namespace
