// The pictures keep to the box they are given: the review window draws the
// densities into a label of its own height, and what falls below it is lost.

#include "report/pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "report/canvas.h"

namespace nipt::report {
namespace {

// Rows of the image below y that hold anything but white.
int MarkedRowsBelow(const QImage& image, int y) {
  int marked = 0;
  for (int row = y; row < image.height(); ++row) {
    for (int column = 0; column < image.width(); ++column) {
      if (image.pixel(column, row) != qRgb(255, 255, 255)) {
        ++marked;
        break;
      }
    }
  }
  return marked;
}

TEST(Pictures, DensitiesKeepToTheirBox) {
  int argc = 1;
  char name[] = "pictures_test";
  char* argv[] = {name, nullptr};
  const QGuiApplication application(argc, argv);
  const struct {
    const char* what;
    double s1, s2, z;
  } cases[] = {
      {"a Z inside both densities", 4.0, 12.0, 3.1},
      {"a Z beyond them, at the edge", 2.0, 6.0, 40.0},
      {"a negative Z", 2.0, 30.0, -5.2},
  };
  for (const auto& c : cases) {
    for (const int height : {200, 320}) {
      QImage image(600, height + 60, QImage::Format_RGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      Canvas canvas(painter, 1.0);
      DrawDensities(canvas, 10, 10, 580, height, c.s1, c.s2, c.z, QString::number(c.z));
      canvas.Flush();
      painter.end();
      // Drawn: its labels reach the box's last points, and nothing beyond.
      EXPECT_GT(MarkedRowsBelow(image, 10 + height - kDensityAxisBelow), 0) << c.what << ", " << height;
      EXPECT_EQ(MarkedRowsBelow(image, 10 + height), 0) << c.what << ", " << height;
    }
  }
}

}  // namespace
}  // namespace nipt::report
