// Editing the plan through the real widgets: typed boxes, ticked days, clicked buttons, and the
// files checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "qt_test_support.h"

namespace {

using testing_support::QtWindow;
using testing_support::read_bytes;
using testing_support::write_bytes;

// Typed key by key where QTest can type the characters (ASCII without tabs), else set.
void type_into(QComboBox* box, const QString& text) {
  box->lineEdit()->clear();
  const bool typable = std::all_of(
      text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
  if (typable) {
    QTest::keyClicks(box->lineEdit(), text);
  } else {
    box->setEditText(text);
  }
}

void click(QtWindow& w, const char* name) {
  QTest::mouseClick(w.find<QAbstractButton>(name), Qt::LeftButton);
}

struct RegisterCase {
  const char* name;
  QString hour, minute;
  std::vector<const char*> untick;  // day boxes to untick
  bool once;
  std::string_view expected_file;  // clock.ini afterwards; empty: unchanged and not created
  QString expected_notice;
};

TEST(EditingWindow, RegisteringComposesTheLineFromTheControls) {
  const RegisterCase cases[] = {
      {"as the window starts: every day, weekly",
       "7",
       "30",
       {},
       false,
       "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88\r\n",
       ""},
      {"Monday and Friday only",
       "12",
       "30",
       {"Check1", "Check3", "Check4", "Check5", "Check7"},
       false,
       "12:30,,\x8c\x8e,,,,\x8b\xe0,,\x96\x88\r\n",
       ""},
      {"empty minute kept, Sunday only",
       "7",
       "",
       {"Check2", "Check3", "Check4", "Check5", "Check6", "Check7"},
       false,
       "7:,\x93\xfa,,,,,,,\x96\x88\r\n",
       ""},
      {"no day ticked is still added",
       "7",
       "30",
       {"Check1", "Check2", "Check3", "Check4", "Check5", "Check6", "Check7"},
       false,
       "7:30,,,,,,,,\x96\x88\r\n",
       ""},
      {"once",
       "7",
       "30",
       {},
       true,
       "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x92\x50\r\n",
       ""},
      {"both boxes empty", "", "", {}, false, "", QStringLiteral("未入力の項目があります。")},
      {"a comma would shift the cells",
       "7,8",
       "30",
       {},
       false,
       "",
       QStringLiteral("時刻に使えない文字が含まれています。")},
      {"a tab is a control character",
       "7",
       "3\t0",
       {},
       false,
       "",
       QStringLiteral("時刻に使えない文字が含まれています。")},
      {"text CP932 cannot hold",
       QStringLiteral("7\u00e9"),
       "30",
       {},
       false,
       "",
       QStringLiteral("保存できない文字が含まれています。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QtWindow w;
    w.open();
    type_into(w.find<QComboBox>("Combo1"), c.hour);
    type_into(w.find<QComboBox>("on_time"), c.minute);
    for (const char* day : c.untick) click(w, day);
    if (c.once) click(w, "Option2");
    auto seen = testing_support::close_next_boxes();
    click(w, "save");
    if (c.expected_file.empty()) {
      ASSERT_EQ(seen->size(), 1u);
      EXPECT_EQ(seen->at(0).text, c.expected_notice);
      EXPECT_FALSE(std::filesystem::exists("clock.ini"));
      EXPECT_EQ(w.list_count(), 0);
      EXPECT_EQ(w.find<QPushButton>("str")->text(), "START");
      EXPECT_EQ(w.form->shared().run_mode, plan::run_mode_started);
    } else {
      EXPECT_TRUE(seen->empty());
      EXPECT_EQ(read_bytes("clock.ini"), c.expected_file);
      EXPECT_EQ(w.list_count(), 1);
      EXPECT_EQ(w.find<QPushButton>("str")->text(), QStringLiteral("スタート"));
      EXPECT_EQ(w.form->shared().run_mode, plan::run_mode_edited);
      EXPECT_EQ(w.find<QComboBox>("Combo1")->currentText(), c.hour) << "the controls keep";
    }
  }
}

TEST(EditingWindow, DuplicatesAreRefusedSilentlyButTheWrittenBackFormIsAnother) {
  QtWindow w;
  // The registered form of 7:30 Monday weekly, then the written-back form of 8:00 Monday weekly.
  const std::string before = "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n8:00,,\x8c\x8e,,,,,,\x96\x88,\r\n";
  write_bytes("clock.ini", before);
  w.open();
  for (const char* day : {"Check1", "Check3", "Check4", "Check5", "Check6", "Check7"}) {
    click(w, day);
  }
  w.find<QComboBox>("on_time")->setEditText("00");
  for (const char* hour : {"7", "8"}) {
    w.find<QComboBox>("on_time")->setEditText(hour == std::string_view("7") ? "30" : "00");
    w.find<QComboBox>("Combo1")->setEditText(hour);
    auto seen = testing_support::close_next_boxes();
    click(w, "save");
    EXPECT_TRUE(seen->empty()) << "a duplicate is refused without a notice";
  }
  EXPECT_EQ(read_bytes("clock.ini"), before + "8:00,,\x8c\x8e,,,,,,\x96\x88\r\n");
  EXPECT_EQ(w.list_count(), 3);
}

TEST(EditingWindow, DeletingTheSelectedEntry) {
  QtWindow w;
  write_bytes("clock.ini", "A\r\nB\r\nC\r\n");
  w.open();
  auto* list = w.list();

  click(w, "del");  // nothing selected: nothing happens
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\nB\r\nC\r\n");
  EXPECT_EQ(w.find<QPushButton>("str")->text(), "START");

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(list->model()->index(0, 0)).center());
  click(w, "del");
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\nC\r\n");
  EXPECT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(w.find<QPushButton>("str")->text(), QStringLiteral("スタート"));

  list->setCurrentIndex(list->model()->index(1, 0));
  click(w, "del");
  list->setCurrentIndex(list->model()->index(0, 0));
  click(w, "del");
  EXPECT_EQ(read_bytes("clock.ini"), "") << "the only entry gone leaves an empty file";
  EXPECT_TRUE(std::filesystem::exists("clock.ini"));
}

TEST(EditingWindow, ChoosingTheSoundFileInTheRealDialog) {
  QtWindow w;
  const std::string hour_ini = "7,8\r\n00,30\r\n\r\n";
  write_bytes("hour.ini", hour_ini);
  std::filesystem::create_directory("sounds, too");
  write_bytes("sounds, too/bell 1.wav", "RIFF");
  const auto chosen = std::filesystem::absolute("sounds, too/bell 1.wav");
  w.open();
  const auto folder = std::filesystem::current_path();

  QStringList filters;
  QString cancel_text;
  auto pick = [&](bool accept) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll, accept] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      poll->deleteLater();
      filters = dialog->nameFilters();
      cancel_text =
          dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
      if (!accept) {
        dialog->reject();
        return;
      }
      // The path goes into the name box whole. The dialog's selectFile() leaves the box empty
      // once it has the focus, which on a busy machine it may have by now. (Typed key by key
      // into the box, the path left the dialog open too; the acceptance suite types it.)
      dialog->findChild<QLineEdit*>("fileNameEdit")
          ->setText(QString::fromStdString(chosen.string()));
      static_cast<QDialog*>(dialog)->accept();
    });
    poll->start(5);
  };

  pick(false);
  click(w, "Command2");
  EXPECT_EQ(filters, QStringList({"*.wav (*.wav)", "*.* (*)"})) << "every file, dot or not";
  EXPECT_EQ(cancel_text, QStringLiteral("キャンセル")) << "Qt's dialogs speak Japanese too";
  EXPECT_EQ(read_bytes("hour.ini"), hour_ini) << "cancel changes nothing";
  EXPECT_TRUE(w.form->shared().wav_path.empty());

  write_bytes("hour.ini", "changed by someone else\r\n");
  pick(true);
  click(w, "Command2");
  EXPECT_EQ(std::filesystem::current_path(), folder) << "the dialog never moves the folder";
  EXPECT_EQ(read_bytes("hour.ini"), "changed by someone else\r\n\r\n" + chosen.string() + "\r\n")
      << "the choices are written back as the file holds them now";
  EXPECT_EQ(w.find<QLabel>("Label2")->text().remove(QLatin1Char('\n')),
            QString::fromStdString(chosen.string()));
  EXPECT_EQ(w.find<QPushButton>("str")->text(), "START") << "the run state is untouched";
}

TEST(EditingWindow, AFailedWriteIsToldAndTheOldFileStaysWhole) {
  QtWindow w;
  // A folder in the way of the new file stops root too: rename cannot replace a non-empty
  // directory.
  std::filesystem::create_directories("clock.ini/keep");
  w.open();
  w.find<QComboBox>("Combo1")->setEditText("7");
  auto seen = testing_support::close_next_boxes();
  click(w, "save");
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(seen->at(0).text, QStringLiteral("clock.ini に書き込めませんでした。"));
  EXPECT_TRUE(std::filesystem::is_directory("clock.ini/keep"));
  EXPECT_EQ(w.list_count(), 1) << "the list keeps the new entry";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1)
      << "no temporary file is left behind";

  std::filesystem::create_directories("hour.ini/keep");
  w.file_dialog = [](auto, auto, auto) { return std::u16string(u"/tmp/a.wav"); };
  seen = testing_support::close_next_boxes();
  click(w, "Command2");
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(seen->at(0).text, QStringLiteral("hour.ini に書き込めませんでした。"));
  EXPECT_EQ(w.form->shared().wav_path, u"/tmp/a.wav");
}

}  // namespace
