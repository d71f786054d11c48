// What any Qt 6 window that shows a clock costs: the floor the program's figures are set
// beside. A window with one label whose text is the time, set again on a 1 s timer.
//
// Usage: porone_bench_floor [--fonts]
//   --fonts  the program's two fonts and its Japanese translation as well: the dialog font
//            (the gothic) for the window and a second label in it, the rounded gothic of the
//            clock for the clock label, and Qt's own texts in Japanese.
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

#include "qt/fonts.h"
#include "qt/translations.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const bool fonts = argc > 1 && std::strcmp(argv[1], "--fonts") == 0;
  if (fonts) {
    window::qt::install_font_stand_ins();
    window::qt::install_japanese_translations();
  }
  QWidget window;
  window.setWindowTitle(QStringLiteral("floor"));
  auto* layout = new QVBoxLayout(&window);
  auto* clock = new QLabel(&window);
  layout->addWidget(clock);
  if (fonts) {
    QFont rounded(QStringLiteral("HG丸ｺﾞｼｯｸM-PRO"));
    rounded.setPointSizeF(12.0);
    clock->setFont(rounded);
    layout->addWidget(new QLabel(QStringLiteral("音楽ファイル"), &window));
  }
  auto show_time = [clock] {
    clock->setText(QTime::currentTime().toString(QStringLiteral("H:mm:ss")));
  };
  show_time();
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, show_time);
  timer.start(1000);
  window.resize(314, 271);
  window.show();
  return QApplication::exec();
}
