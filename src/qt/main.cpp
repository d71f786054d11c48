#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <filesystem>

#include "qt/endings.h"
#include "qt/fonts.h"
#include "qt/one_window.h"
#include "qt/pulse_player.h"
#include "qt/qt_form.h"
#include "qt/system_clock.h"
#include "qt/translations.h"
#include "storage/file_system.h"
#include "window/form_table.h"
#include "window/one_window.h"

int main(int argc, char* argv[]) {
  const qt::Activation launched_with = qt::Activation::of_this_start();
  qt::take_startup_id_as_token();
  QApplication app(argc, argv);
  qt::install_font_stand_ins();
  qt::install_japanese_translations();
  // Before the claim, so that a signal during its wait or its notice ends this start too. It
  // is made first and so undone last: the signals stay caught while the form and the files end.
  qt::Endings endings;
  qt::FolderClaim claim;
  switch (claim.claim(".", window::first_window_wait_ms, launched_with)) {
    case qt::FolderClaim::Outcome::claimed:
      break;
    case qt::FolderClaim::Outcome::unguarded:
      // The window opens as it did before there were claims; the user who starts it from a
      // terminal, or reads the session's log, learns why a second one would not be kept out.
      std::fprintf(stderr, "porone: %s: a second window in this folder cannot be kept out\n",
                   qPrintable(claim.why_unguarded()));
      break;
    case qt::FolderClaim::Outcome::handed_over:
      return 0;
    case qt::FolderClaim::Outcome::unreachable: {
      // As show_msg shows its notices; there is no window of this start to own the box.
      QMessageBox box;
      box.setWindowTitle(QStringView(window::msg_title).toString());
      box.setText(QStringView(window::first_window_unreachable_notice).toString());
      box.setIcon(QMessageBox::NoIcon);
      box.setStandardButtons(QMessageBox::Ok);
      box.exec();
      return 1;
    }
  }
  // clock.ini and hour.ini are the files of the folder the program was started in.
  std::error_code no_folder;
  storage::SystemFiles files(std::filesystem::current_path(no_folder));
  qt::SystemClock clock;
  qt::PulsePlayer player;
  qt::QtForm form(files, clock, player);
  claim.on_come_forward(
      [&form](const qt::Activation& activation) { qt::bring_to_front(form, activation); });
  // A signal or the window's destruction from outside ends the program as END does, and the
  // event loop as well, should a notice or the file dialog have one of its own running. What END
  // would tell in a box goes to standard error: no one may be there to answer it.
  endings.on_end([&] {
    qt::end_unattended(form);
    QCoreApplication::quit();
  });
  form.show();
  endings.watch_window(form.winId());
  return QApplication::exec();
}
