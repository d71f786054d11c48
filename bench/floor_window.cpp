// What any Qt 6 window that shows a clock costs: the floor the program's figures are set
// beside. A window with one label whose text is the time, set again on a 1 s timer.
//
// Usage: porone_bench_floor [--fonts]
//   --fonts  the program's two fonts and its Japanese translation as well: the clock label in
//            the rounded gothic of the program's clock, and beside it a caption in each face of
//            the gothic that the program's window shows (the dialog font, and the large bold
//            one), so that every face the program loads is loaded; Qt's own texts in Japanese.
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
    qt::install_font_stand_ins();
    qt::install_japanese_translations();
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
    auto* bold = new QLabel(QStringLiteral("時報"), &window);
    QFont gothic_bold(QStringLiteral("ＭＳ Ｐゴシック"));
    gothic_bold.setPointSizeF(15.75);
    gothic_bold.setBold(true);
    bold->setFont(gothic_bold);
    layout->addWidget(bold);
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
