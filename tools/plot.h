// What the plots of the benchmarks' figures share: the command line, the CSV file they read and
// the PNG file they write.
#pragma once

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <vector>

namespace plot {

// The lines of a CSV file after its header, each split at its commas.
using Rows = std::vector<QStringList>;

// Starts painting on `image`, white all over, smoothly and in 12-pixel type.
inline void begin(QPainter& p, QImage& image) {
  image.fill(Qt::white);
  p.begin(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = p.font();
  font.setPixelSize(12);
  p.setFont(font);
}

// The whole of a plot's main: `argv[0] INPUT OUT.png` (`input` names the CSV file in the usage
// line) reads the rows, and the image `draw` makes of them is written as PNG.
inline int run(int argc, char** argv, const char* input,
               const std::function<QImage(const Rows&)>& draw) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s %s OUT.png\n", argv[0], input);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  Rows rows;
  QTextStream text(&in);
  text.readLine();
  while (!text.atEnd()) rows.push_back(text.readLine().split(QLatin1Char(',')));
  if (!draw(rows).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}

}  // namespace plot
