#include <QApplication>

#include "schedule/file_system.h"
#include "window/qt/fonts.h"
#include "window/qt/qt_form.h"
#include "window/qt/sdl_player.h"
#include "window/qt/system_clock.h"
#include "window/qt/translations.h"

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
