// A real Qt window over a temporary folder, with the clock set by the test and the sounds
// recorded instead of played.
#pragma once

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qt/qt_form.h"
#include "support/fake_form.h"
#include "support/recording_player.h"
#include "support/temp_folder.h"

namespace testing_support {

struct QtWindow {
  TempFolder folder;
  FakeClock clock;
  RecordingPlayer player;
  storage::SystemFiles files;
  // The dialog the window opens for 音設定; a test may answer in its place, also after open().
  qt::FileDialog file_dialog = qt::qt_file_dialog;
  std::unique_ptr<qt::QtForm> form;

  void open() {
    form = std::make_unique<qt::QtForm>(files, clock, player,
                                        [this](QWidget* owner, auto initial_name, auto filter) {
                                          return file_dialog(owner, initial_name, filter);
                                        });
  }

  template <typename W>
  W* find(const char* name) const {
    return form->findChild<W*>(QString::fromLatin1(name));
  }
  // The entry list and its lines as shown.
  QListView* list() const { return find<QListView>("on_List"); }
  int list_count() const { return list()->model()->rowCount(); }
  QString list_line(int row) const { return list()->model()->index(row, 0).data().toString(); }
};

inline QString q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Shows the window and waits until it is the active one, as a user's window is.
inline void show(QtWindow& w) {
  w.form->show();
  QApplication::setActiveWindow(w.form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
}

// The text and buttons of a modal box seen while it was open.
struct SeenBox {
  QString title, text;
  int buttons = 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool modal = false;
};

// Drops the closers of close_next_boxes still waiting, whose box never came.
inline void forget_box_closers() {
  for (QTimer* old : qApp->findChildren<QTimer*>(QStringLiteral("box_closer"))) delete old;
}

// Arranges for the next modal message box to be read and then closed with OK, after `while_open`
// has run (for instance to let timer events arrive). Returns where the findings will be.
inline std::shared_ptr<std::vector<SeenBox>> close_next_boxes(
    const std::function<void()>& while_open = {}) {
  auto seen = std::make_shared<std::vector<SeenBox>>();
  // A closer left over from an earlier step whose box never came must not take this one.
  forget_box_closers();
  auto* poll = new QTimer(qApp);
  poll->setObjectName(QStringLiteral("box_closer"));
  QObject::connect(poll, &QTimer::timeout, poll, [seen, poll, while_open] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (while_open) while_open();
    seen->push_back({box->windowTitle(), box->text(), static_cast<int>(box->buttons().size()),
                     box->icon(), box->isModal()});
    box->button(QMessageBox::Ok)->click();
    poll->deleteLater();
  });
  poll->start(5);
  return seen;
}

// A modal box that no step of the test waits for would hold the test in its event loop until
// the suite's timeout. The watch closes it at once and fails the test with the box's text; a
// box that a step waits for (close_next_boxes) is left to that step. A dialog that is not a
// message box is driven by the test itself and is only given up after a long wait.
class UnawaitedBoxes {
 public:
  static constexpr int dialog_patience_ms = 30'000;

  UnawaitedBoxes() {
    QObject::connect(&poll_, &QTimer::timeout, [this] { look(); });
    poll_.start(20);
  }

 private:
  void look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != seen_) {
      seen_ = modal;
      open_for_.start();
    }
    if (!modal || !qApp->findChildren<QTimer*>(QStringLiteral("box_closer")).isEmpty()) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      ADD_FAILURE() << "a modal box that no step waits for: \"" << box->text().toStdString()
                    << "\"";
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
      } else {
        box->done(0);
      }
    } else if (auto* dialog = qobject_cast<QDialog*>(modal);
               dialog && open_for_.elapsed() > dialog_patience_ms) {
      ADD_FAILURE() << "a modal dialog left open: \"" << dialog->windowTitle().toStdString()
                    << "\"";
      dialog->reject();
    }
  }

  QTimer poll_;
  QPointer<QWidget> seen_;
  QElapsedTimer open_for_;
};

}  // namespace testing_support
