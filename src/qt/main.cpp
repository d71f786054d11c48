#include <QApplication>
#include <QMessageBox>

#include "qt/fonts.h"
#include "qt/one_window.h"
#include "qt/qt_form.h"
#include "qt/sdl_player.h"
#include "qt/system_clock.h"
#include "qt/translations.h"
#include "storage/file_system.h"
#include "window/form_table.h"
#include "window/one_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  window::qt::install_font_stand_ins();
  window::qt::install_japanese_translations();
  window::qt::FolderClaim claim;
  switch (claim.claim(".", window::first_window_wait_ms)) {
    case window::qt::FolderClaim::Outcome::claimed:
      break;
    case window::qt::FolderClaim::Outcome::handed_over:
      return 0;
    case window::qt::FolderClaim::Outcome::unreachable: {
      // As show_msg shows its notices; there is no window of this start to own the box.
      QMessageBox box;
      box.setWindowTitle(QString::fromStdU16String(std::u16string(window::msg_title)));
      box.setText(
          QString::fromStdU16String(std::u16string(window::first_window_unreachable_notice)));
      box.setIcon(QMessageBox::NoIcon);
      box.setStandardButtons(QMessageBox::Ok);
      box.exec();
      return 1;
    }
  }
  storage::SystemFiles files;
  window::qt::SystemClock clock;
  window::qt::SdlPlayer player;
  window::qt::QtForm form(files, clock, player);
  claim.on_come_forward([&form] { window::qt::bring_to_front(form); });
  form.show();
  return QApplication::exec();
}
