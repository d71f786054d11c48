// The Qt tests run on a real QApplication, on the offscreen platform unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt/fonts.h"
#include "qt/translations.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  window::qt::install_font_stand_ins();
  window::qt::install_japanese_translations();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
