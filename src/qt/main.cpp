#include <QApplication>

#include "qt/fonts.h"
#include "qt/qt_form.h"
#include "qt/sdl_player.h"
#include "qt/system_clock.h"
#include "qt/translations.h"
#include "schedule/file_system.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  window::qt::install_font_stand_ins();
  window::qt::install_japanese_translations();
  schedule::SystemFiles files;
  window::qt::SystemClock clock;
  window::qt::SdlPlayer player;
  window::qt::QtForm form(files, clock, player);
  form.show();
  return QApplication::exec();
}
