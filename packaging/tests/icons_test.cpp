// The PNG files written for the desktop's icon theme, read back and set against the icon data
// the window draws from.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "window/icon.h"

namespace {

QImage load(int size) {
  return QImage(QStringLiteral(PORONE_ICON_DIR "/%1x%1/apps/porone.png").arg(size));
}

// The pixel of the 32 x 32 picture, as 8-bit non-premultiplied ARGB; clear pixels are 0.
QRgb picture_pixel(int x, int y) {
  const window::Icon& icon = window::app_icon();
  const auto at = static_cast<std::size_t>(y * window::icon_size + x);
  if (!icon.opaque[at]) return 0;
  const window::Rgb& c = icon.palette[icon.pixels[at]];
  return qRgba(c.red, c.green, c.blue, 255);
}

// Clear pixels compare by their alpha alone: their colour is never seen.
QRgb seen(QRgb pixel) { return qAlpha(pixel) == 0 ? 0 : pixel; }

TEST(IconFiles, EverySizeIsASquareWithClearCornersAndAnOpaqueFace) {
  ASSERT_EQ(picture_pixel(0, 0), 0u) << "the picture's corner was expected to be clear";
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const QImage image = load(size).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), size);
    EXPECT_EQ(image.height(), size);
    EXPECT_TRUE(load(size).hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(size - 1, size - 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
  }
}

TEST(IconFiles, WholeMultiplesOfThePictureRepeatEveryPixelExactly) {
  for (const int size : {32, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const QImage image = load(size).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.width(), size);
    const int factor = size / window::icon_size;
    int wrong = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        if (seen(image.pixel(x, y)) != picture_pixel(x / factor, y / factor)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels that differ from the icon data";
  }
}

}  // namespace
