// A real Qt window over a temporary folder, with the clock set by the test and the sounds
// recorded instead of played.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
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
  window::qt::FileDialog file_dialog = window::qt::qt_file_dialog;
  std::unique_ptr<window::qt::QtForm> form;

  void open() {
    form = std::make_unique<window::qt::QtForm>(
        files, clock, player, [this](QWidget* owner, auto initial_name, auto filter) {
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

// The text and buttons of a modal box seen while it was open.
struct SeenBox {
  QString title, text;
  int buttons = 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool modal = false;
};

// Arranges for the next modal message box to be read and then closed with OK, after `while_open`
// has run (for instance to let timer events arrive). Returns where the findings will be.
inline std::shared_ptr<std::vector<SeenBox>> close_next_boxes(
    const std::function<void()>& while_open = {}) {
  auto seen = std::make_shared<std::vector<SeenBox>>();
  // A closer left over from an earlier step whose box never came must not take this one.
  for (QTimer* old : qApp->findChildren<QTimer*>(QStringLiteral("box_closer"))) delete old;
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

}  // namespace testing_support
