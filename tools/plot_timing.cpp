// Draws the distribution of signal latencies that porone_bench_timing wrote (--csv) as
// cumulative curves on a logarithmic time axis, one per design and load, with the 20 ms aim.
//
// Usage: plot_timing TIMING.csv OUT.png
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "plot.h"

namespace {

constexpr int width = 720, height = 420;
constexpr int left = 60, right = 20, top = 76, bottom = 50;
constexpr double min_ms = 0.1, max_ms = 2000.0;

double x_of(double ms) {
  const double f =
      std::log10(std::clamp(ms, min_ms, max_ms) / min_ms) / std::log10(max_ms / min_ms);
  return left + f * (width - left - right);
}
double y_of(double fraction) { return top + (1.0 - fraction) * (height - top - bottom); }

QImage draw(const plot::Rows& rows) {
  std::map<QString, std::vector<double>> series;
  for (const QStringList& cells : rows) {
    if (cells.size() == 3)
      series[cells[1] + QLatin1Char(' ') + cells[0]].push_back(cells[2].toDouble());
  }

  QImage image(width, height, QImage::Format_RGB32);
  QPainter p;
  plot::begin(p, image);

  p.setPen(QColor(220, 220, 220));
  for (double ms :
       {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0}) {
    p.drawLine(QPointF(x_of(ms), top), QPointF(x_of(ms), height - bottom));
  }
  for (double f = 0; f <= 1.0001; f += 0.25) {
    p.drawLine(QPointF(left, y_of(f)), QPointF(width - right, y_of(f)));
  }
  p.setPen(Qt::black);
  p.drawRect(QRectF(left, top, width - left - right, height - top - bottom));
  for (double ms :
       {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0}) {
    p.drawText(QRectF(x_of(ms) - 30, height - bottom + 4, 60, 16), Qt::AlignCenter,
               QString::number(ms));
  }
  for (double f = 0; f <= 1.0001; f += 0.25) {
    p.drawText(QRectF(0, y_of(f) - 8, left - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1 %").arg(f * 100));
  }
  p.drawText(QRectF(left, height - 22, width - left - right, 18), Qt::AlignCenter,
             QStringLiteral("minute boundary to start of playback (ms, logarithmic)"));
  p.drawText(QRectF(left, 8, width - left - right, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Share of signals started within the time"));

  QPen aim(QColor(200, 0, 0), 1, Qt::DashLine);
  p.setPen(aim);
  p.drawLine(QPointF(x_of(20), top), QPointF(x_of(20), height - bottom));
  p.drawText(QRectF(x_of(20) + 4, top + 2, 80, 16), Qt::AlignLeft, QStringLiteral("aim 20 ms"));

  const std::map<QString, QPen> pens = {
      {QStringLiteral("window idle"), QPen(QColor(0, 90, 200), 2.5)},
      {QStringLiteral("window busy"), QPen(QColor(0, 90, 200), 2.5, Qt::DashLine)},
      {QStringLiteral("baseline idle"), QPen(QColor(230, 120, 0), 2.5)},
      {QStringLiteral("baseline busy"), QPen(QColor(230, 120, 0), 2.5, Qt::DashLine)},
  };
  const std::map<QString, QString> labels = {
      {QStringLiteral("window idle"), QStringLiteral("window, idle")},
      {QStringLiteral("window busy"), QStringLiteral("window, all cores busy")},
      {QStringLiteral("baseline idle"), QStringLiteral("free-running 1000 ms, idle")},
      {QStringLiteral("baseline busy"), QStringLiteral("free-running 1000 ms, all cores busy")},
  };

  int legend = 0;
  for (auto& [name, values] : series) {
    std::sort(values.begin(), values.end());
    const auto pen = pens.count(name) ? pens.at(name) : QPen(Qt::gray, 2);
    QPainterPath path;
    path.moveTo(x_of(min_ms), y_of(0));
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double before = static_cast<double>(i) / static_cast<double>(values.size());
      const double after = static_cast<double>(i + 1) / static_cast<double>(values.size());
      path.lineTo(x_of(values[i]), y_of(before));
      path.lineTo(x_of(values[i]), y_of(after));
    }
    path.lineTo(x_of(max_ms), y_of(1));
    p.setPen(pen);
    p.drawPath(path);
    // The legend stands above the plot in two columns.
    const double lx = left + (legend % 2) * 330.0;
    const double ly = 38 + (legend / 2) * 18.0;
    p.drawLine(QPointF(lx, ly), QPointF(lx + 30, ly));
    p.setPen(Qt::black);
    p.drawText(QRectF(lx + 36, ly - 8, 290, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1 (n = %2)")
                   .arg(labels.count(name) ? labels.at(name) : name)
                   .arg(values.size()));
    ++legend;
  }
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) { return plot::run(argc, argv, "TIMING.csv", draw); }
