// Draws where the milliseconds of a signal go, from the minute boundary to the sound's first
// sample at the sound server, one bar per configuration: the median of each part stacked (the
// timer, until the tick reads second 0; the program, until it asks for the sound; the sound
// system, until the server has the first sample), with the 99th percentile and the largest of
// the whole beside it.
//
// Input: a CSV with the header configuration,tick_ms,program_ms,sound_ms and one line per
// signal; the configurations are drawn in the order they first appear.
//
// Usage: plot_split SPLIT.csv OUT.png
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "plot.h"

namespace {

constexpr int width = 760;
constexpr int left = 250, right = 30, top = 56, bar_height = 22, bar_gap = 16, bottom = 50;

struct Configuration {
  QString name;
  std::array<std::vector<double>, 3> parts;  // tick, program, sound system
  std::vector<double> totals;
};

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

QImage draw(const plot::Rows& rows) {
  std::vector<Configuration> configurations;
  for (const QStringList& cells : rows) {
    if (cells.size() != 4) continue;
    auto found = std::find_if(configurations.begin(), configurations.end(),
                              [&](const Configuration& c) { return c.name == cells[0]; });
    if (found == configurations.end()) {
      configurations.push_back({cells[0], {}, {}});
      found = configurations.end() - 1;
    }
    double total = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const double ms = cells[static_cast<qsizetype>(i) + 1].toDouble();
      found->parts[i].push_back(ms);
      total += ms;
    }
    found->totals.push_back(total);
  }

  double max_ms = 2.5;
  for (const Configuration& c : configurations) max_ms = std::max(max_ms, quantile(c.totals, 1));
  max_ms = std::ceil(max_ms);
  const int height =
      top + static_cast<int>(configurations.size()) * (bar_height + bar_gap) + bottom;
  const auto x_of = [&](double ms) { return left + ms / max_ms * (width - left - right); };

  QImage image(width, height, QImage::Format_RGB32);
  QPainter p;
  plot::begin(p, image);

  const double step = max_ms <= 5 ? 0.5 : max_ms <= 20 ? 2 : 10;
  for (double ms = 0; ms <= max_ms + 1e-9; ms += step) {
    p.setPen(QColor(225, 225, 225));
    p.drawLine(QPointF(x_of(ms), top - 6), QPointF(x_of(ms), height - bottom));
    p.setPen(Qt::black);
    p.drawText(QRectF(x_of(ms) - 30, height - bottom + 4, 60, 16), Qt::AlignCenter,
               QString::number(ms));
  }
  p.drawText(QRectF(left, height - 24, width - left - right, 18), Qt::AlignCenter,
             QStringLiteral("from the minute boundary (ms)"));

  const std::array<QColor, 3> colours = {QColor(0, 90, 200), QColor(230, 120, 0),
                                         QColor(40, 150, 70)};
  const std::array<QString, 3> names = {QStringLiteral("timer, to the reading of second 0"),
                                        QStringLiteral("program, to the sound asked for"),
                                        QStringLiteral("sound system, to the server")};
  for (std::size_t i = 0; i < 3; ++i) {
    const double lx = 10 + static_cast<double>(i) * 250;
    p.fillRect(QRectF(lx, 14, 14, 12), colours[i]);
    p.drawText(QRectF(lx + 20, 12, 230, 16), Qt::AlignLeft | Qt::AlignVCenter, names[i]);
  }
  p.drawText(QRectF(10, 32, width - 20, 16), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("bars: the median of each part; | the 99th percentile and ◇ the "
                            "largest of the whole"));

  double y = top;
  for (const Configuration& c : configurations) {
    p.setPen(Qt::black);
    p.drawText(QRectF(0, y, left - 8, bar_height), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1 (n = %2)").arg(c.name).arg(c.totals.size()));
    double at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const double ms = quantile(c.parts[i], 0.5);
      p.fillRect(QRectF(x_of(at), y, x_of(at + ms) - x_of(at), bar_height), colours[i]);
      at += ms;
    }
    p.setPen(QPen(Qt::black, 2));
    const double p99 = x_of(quantile(c.totals, 0.99));
    p.drawLine(QPointF(p99, y - 3), QPointF(p99, y + bar_height + 3));
    const double most = x_of(quantile(c.totals, 1));
    const double mid = y + bar_height / 2.0;
    const QPointF diamond[] = {{most, mid - 5}, {most + 5, mid}, {most, mid + 5}, {most - 5, mid}};
    p.setPen(QPen(Qt::black, 1.5));
    p.drawPolygon(diamond, 4);
    y += bar_height + bar_gap;
  }
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) { return plot::run(argc, argv, "SPLIT.csv", draw); }
