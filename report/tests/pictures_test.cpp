// The pictures keep to the box they are given: the review window draws the
// densities into a label of its own height, and what falls below it is lost.

#include "report/pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

// Distance of p from the segment a-b.
double FromSegment(QPointF p, QPointF a, QPointF b) {
  const QPointF ab = b - a;
  const double length2 = QPointF::dotProduct(ab, ab);
  const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
  const QPointF d = p - (a + t * ab);
  return std::hypot(d.x(), d.y());
}

TEST(Pictures, ThinnedCurveKeepsToTheCurveWithFewerPoints) {
  constexpr double kTolerance = 0.01;
  const auto sampled = [](double from, double to, auto f) {
    std::vector<QPointF> points;
    for (int i = 0; i <= 240; ++i) {
      const double x = from + (to - from) * i / 240;
      points.emplace_back(x, f(x));
    }
    return points;
  };
  const struct {
    const char* what;
    std::vector<QPointF> points;
    std::size_t atMost;  // points kept
  } cases[] = {
      {"a density on its panel", sampled(0, 470, [](double x) { return 140 - 130 * std::exp(-0.5 * std::pow((x - 160) / 40, 2)); }), 170},
      {"a parabola (a density on the log panel)", sampled(0, 470, [](double x) { return 1e-3 * (x - 200) * (x - 200); }), 170},
      {"a straight line", sampled(0, 470, [](double x) { return 0.3 * x + 5; }), 2},
      {"flat, with one spike", sampled(0, 470, [](double x) { return std::fabs(x - 235) < 1 ? 50.0 : 100.0; }), 8},
      {"a line of two points", {QPointF(0, 0), QPointF(1, 1)}, 2},
  };
  for (const auto& c : cases) {
    const std::vector<QPointF> kept = ThinnedCurve(c.points, kTolerance);
    ASSERT_GE(kept.size(), 2u) << c.what;
    EXPECT_EQ(kept.front(), c.points.front()) << c.what;
    EXPECT_EQ(kept.back(), c.points.back()) << c.what;
    EXPECT_LE(kept.size(), c.atMost) << c.what;
    // Every sample within the tolerance of the thinned line, in order.
    std::size_t segment = 0;
    for (const QPointF& p : c.points) {
      while (segment + 2 < kept.size() && p.x() > kept[segment + 1].x()) ++segment;
      EXPECT_LE(FromSegment(p, kept[segment], kept[segment + 1]), kTolerance + 1e-12)
          << c.what << ": (" << p.x() << ", " << p.y() << ")";
    }
  }
}

}  // namespace
}  // namespace nipt::report
