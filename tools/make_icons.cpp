// Writes the window's icon as PNG files for the desktop's icon theme:
// <folder>/<n>x<n>/apps/porone.png for n = 16, 32, 48, 64, 128 and 256.
// Usage: make_icons <folder>
#include <QImage>
#include <QString>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "window/icon.h"

namespace {

constexpr int sizes[] = {16, 32, 48, 64, 128, 256};

QImage picture() {
  const window::Icon& icon = window::app_icon();
  // Premultiplied, so that smooth scaling never bleeds the colour of clear pixels into edges.
  QImage image(window::icon_size, window::icon_size, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < window::icon_size; ++y) {
    for (int x = 0; x < window::icon_size; ++x) {
      const auto at = static_cast<std::size_t>(y * window::icon_size + x);
      const window::Rgb& c = icon.palette[icon.pixels[at]];
      image.setPixel(x, y,
                     icon.opaque[at] ? qRgba(c.red, c.green, c.blue, 255) : qRgba(0, 0, 0, 0));
    }
  }
  return image;
}

// The picture is pixel art: it is blown up by repeating pixels to the next whole multiple of
// 32, which keeps every pixel square and sharp, and only then averaged down when that
// multiple overshoots (16 and 48).
QImage scaled(const QImage& image, int size) {
  const int factor = (size + window::icon_size - 1) / window::icon_size;
  QImage result = image.scaled(window::icon_size * factor, window::icon_size * factor,
                               Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (result.width() != size) {
    result = result.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return result.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icons <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const QImage image = picture();
  for (const int size : sizes) {
    const std::filesystem::path apps =
        folder / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code error;
    std::filesystem::create_directories(apps, error);
    const std::filesystem::path file = apps / "porone.png";
    if (error || !scaled(image, size).save(QString::fromStdString(file.string()), "PNG")) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
