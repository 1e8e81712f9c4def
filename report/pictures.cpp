#include "report/pictures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace nipt::report {

QColor HighlightedBackground() { return QColor(255, 214, 186); }
QColor DiscordantBackground() { return QColor(222, 208, 242); }

namespace {

const QColor kAxis(90, 90, 90);
const QColor kGrid(225, 225, 225);
const QColor kUnaffected(40, 90, 160);
const QColor kAffected(190, 50, 40);

double Upper(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }
double Lower(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double Normal(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * std::numbers::pi); }

// A tick step of 1, 2 or 5 times a power of ten that gives 4 to 10 ticks.
double TickStep(double span) {
  const double raw = span / 6.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

int DecimalsOf(double step) { return step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9)); }

struct Box {
  double x, y, w, h;
  bool Overlaps(const Box& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};

}  // namespace

// Douglas-Peucker. A curve of a sample's page loses about half its points,
// and none of its look: the line drawn keeps within a hundredth of a point
// of the one through every sample.
std::vector<QPointF> ThinnedCurve(const std::vector<QPointF>& points, double tolerance) {
  if (points.size() < 3) return points;
  std::vector<bool> keep(points.size(), false);
  keep.front() = keep.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> spans = {{0, points.size() - 1}};
  while (!spans.empty()) {
    const auto [first, last] = spans.back();
    spans.pop_back();
    const QPointF a = points[first];
    const QPointF chord = points[last] - a;
    const double length = std::hypot(chord.x(), chord.y());
    double farthest = 0;
    std::size_t at = first;
    for (std::size_t k = first + 1; k < last; ++k) {
      const QPointF d = points[k] - a;
      const double distance = length > 0 ? std::fabs(chord.x() * d.y() - chord.y() * d.x()) / length
                                         : std::hypot(d.x(), d.y());
      if (distance > farthest) {
        farthest = distance;
        at = k;
      }
    }
    if (farthest > tolerance) {
      keep[at] = true;
      spans.emplace_back(first, at);
      spans.emplace_back(at, last);
    }
  }
  std::vector<QPointF> kept;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (keep[k]) kept.push_back(points[k]);
  }
  return kept;
}

namespace {

constexpr double kCurveTolerance = 0.01;  // points

QString Elide(const QString& s, int count) {
  return s.size() <= count ? s : s.left(count - 1) + QChar(0x2026);
}

}  // namespace

std::optional<double> PlotValue(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

QString TickText(double value, int decimals) {
  if (std::fabs(value) < 1e-12) value = 0.0;  // no "-0"
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return QString::fromLatin1(buffer, result.ptr - buffer);
}

QColor PosteriorColour(std::string_view posterior) {
  const double p = PlotValue(posterior).value_or(0.0);
  if (p >= 50.0) return QColor(200, 30, 30);
  if (p >= 10.0) return QColor(235, 110, 20);
  if (p >= 1.0) return QColor(225, 175, 30);
  return QColor(110, 140, 175);
}

void DrawPosteriorKey(Canvas& canvas, double x, double y, const QString& highlightText) {
  struct Entry { const char* posterior; const char* text; };
  const Entry entries[] = {{"0", "posterior below 1 %"}, {"1", "1 to below 10 %"},
                           {"10", "10 to below 50 %"}, {"50", "50 % and above"}};
  double at = x;
  canvas.Text(at, y, QStringLiteral("Points:"), FontRole::kSmallBold);
  at += canvas.Width(QStringLiteral("Points:"), FontRole::kSmallBold) + 6;
  for (const Entry& e : entries) {
    canvas.Dot(at + 3, y - 2.6, 2.6, PosteriorColour(e.posterior), Qt::black, 0);
    const QString text = QString::fromLatin1(e.text);
    canvas.Text(at + 8, y, text, FontRole::kSmall);
    at += 8 + canvas.Width(text, FontRole::kSmall) + 10;
  }
  if (!highlightText.isEmpty()) {
    canvas.Dot(at + 3, y - 2.6, 2.6, Qt::white, Qt::black, 0.9);
    canvas.Text(at + 8, y, highlightText, FontRole::kSmall);
  }
}

int DrawZStrip(Canvas& canvas, double x, double y, double w, double h, const QString& title,
               const std::vector<StripPoint>& points, int sampleCount, int maxLabels) {
  const double left = x + 34;
  const double plotW = w - 34;
  canvas.Text(x, y - 8, title, FontRole::kBold);

  constexpr double kLowest = -15.0;
  constexpr double kHighest = 40.0;
  double lo = -4.0;
  double hi = 4.0;
  for (const StripPoint& p : points) {
    lo = std::min(lo, std::max(p.z, kLowest));
    hi = std::max(hi, std::min(p.z, kHighest));
  }
  const double step = TickStep(hi - lo);
  lo = std::floor(lo / step) * step;
  hi = std::ceil(hi / step) * step;
  auto yOf = [&](double z) { return y + h - (std::clamp(z, lo, hi) - lo) / (hi - lo) * h; };
  auto xOf = [&](double position) {
    return left + (position + 0.5) / std::max(1, sampleCount) * plotW;
  };

  for (double t = lo; t <= hi + step / 2; t += step) {
    const double ty = yOf(t);
    canvas.Line(left, ty, left + plotW, ty, std::fabs(t) < step / 2 ? kAxis : kGrid,
                std::fabs(t) < step / 2 ? 0.6 : 0.4);
    canvas.TextRight(left - 3, ty + 2.5, TickText(t, DecimalsOf(step)), FontRole::kSmall, kAxis);
  }
  canvas.Frame(left, y, plotW, h, kAxis, 0.5);
  canvas.TextUp(x + 6, y + h / 2, QStringLiteral("Z score"), FontRole::kSmall, kAxis);
  // Each sample's place on the axis; every tenth a longer mark, so that a
  // point can be counted to its sample.
  if (sampleCount > 0 && plotW / sampleCount >= 0.5) {
    for (int s = 0; s < sampleCount; ++s) {
      const double length = s % 10 == 9 ? 3.5 : 1.8;
      canvas.Line(xOf(s), y + h, xOf(s), y + h + length, kAxis, 0.3);
    }
  } else if (sampleCount > 0) {
    for (int s = 9; s < sampleCount; s += 10) canvas.Line(xOf(s), y + h, xOf(s), y + h + 2.5, kAxis, 0.3);
  }

  const double radius = std::clamp(plotW / std::max(1, sampleCount) * 0.45, 0.9, 2.4);
  // Low posteriors first, so that the points that matter are drawn on top.
  std::vector<const StripPoint*> order;
  for (const StripPoint& p : points) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(), [](const StripPoint* a, const StripPoint* b) {
    return PlotValue(a->posterior).value_or(0) < PlotValue(b->posterior).value_or(0);
  });
  // A point of some posterior, or one to review, stays visible however
  // many samples share the strip.
  auto radiusOf = [&](const StripPoint& p) {
    if (p.highlighted) return std::max(radius, 2.4);
    return PlotValue(p.posterior).value_or(0) >= 1.0 ? std::max(radius, 1.8) : radius;
  };
  for (const StripPoint* p : order) {
    const double px = xOf(p->position);
    const QColor colour = PosteriorColour(p->posterior);
    if (p->failed) {
      canvas.Dot(px, yOf(p->z), std::max(radius, 1.8), Qt::transparent, QColor(165, 20, 20), 0.7);
    } else if (p->z > hi || p->z < lo) {
      canvas.Triangle(px, yOf(p->z) + (p->z > hi ? 0.5 : -0.5), 5, p->z > hi, colour);
    } else if (radiusOf(*p) < 1.2) {
      // Thousands of samples: a square as small as the dot costs a tenth
      // of its bytes in the page, and looks the same at that size.
      const double r = radiusOf(*p);
      canvas.Fill(px - r, yOf(p->z) - r, 2 * r, 2 * r, colour);
    } else {
      canvas.Dot(px, yOf(p->z), radiusOf(*p), colour, Qt::black, 0);
    }
  }

  std::vector<Box> taken;
  int unlabelled = 0;
  int labelled = 0;
  for (const StripPoint& p : points) {
    if (!p.highlighted) continue;
    const double px = xOf(p.position);
    const double py = yOf(p.z);
    canvas.Dot(px, py, radiusOf(p) + 1.3, Qt::transparent, Qt::black, 0.8);
    if (labelled >= maxLabels) {
      ++unlabelled;
      continue;
    }
    const QString label = Elide(p.label, 24);
    const double lw = canvas.Width(label, FontRole::kSmall);
    const double lh = 8.0;
    bool placed = false;
    for (const double dy : {-5.0, 9.0, -14.0, 18.0, -23.0, 27.0}) {
      for (const bool right : {true, false}) {
        Box box{right ? px + 4 : px - 4 - lw, py + dy - lh + 2, lw, lh};
        if (box.x < left || box.x + box.w > left + plotW || box.y < y || box.y + box.h > y + h) {
          continue;
        }
        if (std::any_of(taken.begin(), taken.end(), [&](const Box& t) { return t.Overlaps(box); })) {
          continue;
        }
        canvas.Fill(box.x - 0.5, box.y, box.w + 1, box.h, QColor(255, 255, 255));
        canvas.Text(box.x, box.y + lh - 2, label, FontRole::kSmall);
        taken.push_back(box);
        placed = true;
        break;
      }
      if (placed) break;
    }
    if (placed) ++labelled; else ++unlabelled;
  }
  return unlabelled;
}

void DrawFetalFractions(Canvas& canvas, double x, double y, double w, double h,
                        const std::vector<FractionBar>& bars, int sampleCount,
                        std::optional<double> minimum, const QString& minimumText) {
  const double left = x + 34;
  const double plotW = w - 34;
  double hi = minimum.value_or(0.0);
  for (const FractionBar& b : bars) hi = std::max({hi, b.lower, b.upper});
  hi = std::min(std::max(hi * 1.1, 5.0), 100.0);
  const double step = TickStep(hi);
  hi = std::ceil(hi / step) * step;
  auto yOf = [&](double f) { return y + h - std::clamp(f, 0.0, hi) / hi * h; };
  for (double t = 0; t <= hi + step / 2; t += step) {
    canvas.Line(left, yOf(t), left + plotW, yOf(t), kGrid, 0.4);
    canvas.TextRight(left - 3, yOf(t) + 2.5, TickText(t, DecimalsOf(step)), FontRole::kSmall, kAxis);
  }
  canvas.Frame(left, y, plotW, h, kAxis, 0.5);
  canvas.TextUp(x + 6, y + h / 2, QStringLiteral("fetal fraction %"), FontRole::kSmall, kAxis);

  const double slot = plotW / std::max(1, sampleCount);
  const double barW = std::clamp(slot * 0.5, 0.35, 3.0);
  for (const FractionBar& b : bars) {
    const double bx = left + (b.position + 0.5) * slot;
    const double top = yOf(std::max(b.lower, b.upper));
    const double bottom = yOf(std::min(b.lower, b.upper));
    canvas.Fill(bx - barW / 2, top, barW, std::max(bottom - top, 0.6), QColor(150, 190, 165));
    if (b.estimate) {
      const double r = std::clamp(slot * 0.45, 0.8, 2.2);
      if (r < 1.2) {
        canvas.Fill(bx - r, yOf(*b.estimate) - r, 2 * r, 2 * r, QColor(30, 80, 50));
      } else {
        canvas.Dot(bx, yOf(*b.estimate), r, QColor(30, 80, 50), Qt::black, 0);
      }
    }
  }
  if (minimum) {
    const double my = yOf(*minimum);
    canvas.Line(left, my, left + plotW, my, kAffected, 0.9, Qt::DashLine);
    const QString label = QStringLiteral("minimum ") + minimumText + " %";
    canvas.TextRight(left + plotW, y - 3, label, FontRole::kSmallBold, kAffected);
    const double lw = canvas.Width(label, FontRole::kSmallBold);
    canvas.Line(left + plotW - lw - 22, y - 5.5, left + plotW - lw - 4, y - 5.5, kAffected, 0.9,
                Qt::DashLine);
  }
}

double AffectedDensity(double z, double s1, double s2) {
  const double a = std::min(s1, s2);
  const double b = std::max(s1, s2);
  if (b - a < 1e-12) return Normal(z - a);
  // Of the two equal forms, the one whose terms are tails, not near 1.
  const double mass = z - (a + b) / 2 > 0 ? Upper(z - b) - Upper(z - a) : Lower(z - a) - Lower(z - b);
  return mass / (b - a);
}

void DrawDensities(Canvas& canvas, double x, double y, double w, double h, double s1, double s2,
                   double z, const QString& zText) {
  const double a = std::min(s1, s2);
  const double b = std::max(s1, s2);
  double lo = std::min(-4.0, a - 3.0);
  double hi = std::max(4.0, b + 3.0);
  // An observed Z far beyond both densities would squeeze them to nothing:
  // it is then shown at the edge, with an arrow.
  constexpr double kReach = 30.0;
  if (z < lo && z >= lo - kReach) lo = std::floor(z - 1.0);
  if (z > hi && z <= hi + kReach) hi = std::ceil(z + 1.0);
  const double step = TickStep(hi - lo);
  lo = std::floor(lo / step) * step;
  hi = std::ceil(hi / step) * step;

  const double left = x + 40;
  const double plotW = w - 40;
  const double gap = 36;
  const double panels = h - kDensityAxisBelow;
  const double linH = (panels - gap) * 0.55;
  const double logH = panels - gap - linH;
  const double logTop = y + linH + gap;
  auto xOf = [&](double v) { return left + (v - lo) / (hi - lo) * plotW; };

  // 240 segments: smooth at the page's width, and a page of a few hundred
  // a run draws quickly.
  constexpr int kSamples = 240;
  std::vector<double> xs;
  for (int i = 0; i <= kSamples; ++i) xs.push_back(lo + (hi - lo) * i / kSamples);

  // Linear panel.
  constexpr double kTop = 0.45;
  auto yLin = [&](double d) { return y + linH - std::clamp(d, 0.0, kTop) / kTop * linH; };
  for (double t = 0; t <= kTop + 1e-9; t += 0.1) {
    canvas.Line(left, yLin(t), left + plotW, yLin(t), kGrid, 0.4);
    canvas.TextRight(left - 3, yLin(t) + 2.5, TickText(t, 1), FontRole::kSmall, kAxis);
  }
  std::vector<QPointF> unaffected, affected;
  for (const double v : xs) {
    unaffected.emplace_back(xOf(v), yLin(Normal(v)));
    affected.emplace_back(xOf(v), yLin(AffectedDensity(v, s1, s2)));
  }
  unaffected = ThinnedCurve(unaffected, kCurveTolerance);
  affected = ThinnedCurve(affected, kCurveTolerance);
  canvas.Area(unaffected, y + linH, QColor(40, 90, 160, 45));
  canvas.Area(affected, y + linH, QColor(190, 50, 40, 45));
  canvas.Polyline(unaffected, kUnaffected, 1.2);
  canvas.Polyline(affected, kAffected, 1.2);
  canvas.Frame(left, y, plotW, linH, kAxis, 0.5);
  canvas.TextUp(x + 8, y + linH / 2, QStringLiteral("density"), FontRole::kSmall, kAxis);

  // Logarithmic panel: there the densities at the observed Z can be read
  // even when both are tiny.
  double bottom = -6.0;
  if (z >= lo && z <= hi) {
    const double atZ = std::min(Normal(z), AffectedDensity(z, s1, s2));
    if (atZ > 0) bottom = std::min(bottom, std::floor(std::log10(atZ)) - 1.0);
  }
  bottom = std::max(bottom, -300.0);
  const double decadeStep = std::max(1.0, std::ceil(-bottom / 6.0));
  bottom = -std::ceil(-bottom / decadeStep) * decadeStep;
  auto yLog = [&](double d) {
    const double l = d > 0 ? std::log10(d) : bottom;
    return logTop + logH - (std::clamp(l, bottom, 0.0) - bottom) / -bottom * logH;
  };
  for (double t = bottom; t <= 0.0 + 1e-9; t += decadeStep) {
    canvas.Line(left, yLog(std::pow(10.0, t)), left + plotW, yLog(std::pow(10.0, t)), kGrid, 0.4);
    canvas.TextRight(left - 3, yLog(std::pow(10.0, t)) + 2.5,
                     t == 0.0 ? QStringLiteral("1") : QStringLiteral("1e") + TickText(t, 0),
                     FontRole::kSmall, kAxis);
  }
  auto logCurve = [&](auto density, const QColor& colour) {
    std::vector<QPointF> run;
    for (const double v : xs) {
      const double d = density(v);
      if (d > 0 && std::log10(d) >= bottom) {
        run.emplace_back(xOf(v), yLog(d));
      } else if (!run.empty()) {
        canvas.Polyline(ThinnedCurve(run, kCurveTolerance), colour, 1.2);
        run.clear();
      }
    }
    if (!run.empty()) canvas.Polyline(ThinnedCurve(run, kCurveTolerance), colour, 1.2);
  };
  logCurve([](double v) { return Normal(v); }, kUnaffected);
  logCurve([&](double v) { return AffectedDensity(v, s1, s2); }, kAffected);
  canvas.Frame(left, logTop, plotW, logH, kAxis, 0.5);
  canvas.TextUp(x + 8, logTop + logH / 2, QStringLiteral("density (log scale)"), FontRole::kSmall,
                kAxis);

  // x axis ticks under each panel; the shift interval under the upper one.
  for (const double panelBottom : {y + linH, logTop + logH}) {
    for (double t = lo; t <= hi + step / 2; t += step) {
      canvas.Line(xOf(t), panelBottom, xOf(t), panelBottom + 3, kAxis, 0.5);
      canvas.TextCentre(xOf(t), panelBottom + 11, TickText(t, DecimalsOf(step)), FontRole::kSmall,
                        kAxis);
    }
  }
  canvas.TextCentre(left + plotW / 2, logTop + logH + 22, QStringLiteral("Z score"), FontRole::kSmall,
                    kAxis);
  canvas.Fill(xOf(std::max(a, lo)), y + linH - 2.5, std::max(xOf(std::min(b, hi)) - xOf(std::max(a, lo)), 0.8),
              2.5, kAffected);

  // The observed Z.
  const QColor mark(20, 20, 20);
  const QString label = QStringLiteral("observed Z = ") + zText;
  if (z >= lo && z <= hi) {
    for (const auto& [top, height] : {std::pair{y, linH}, std::pair{logTop, logH}}) {
      canvas.Line(xOf(z), top, xOf(z), top + height, mark, 1.0, Qt::DashLine);
    }
    canvas.Dot(xOf(z), yLin(Normal(z)), 2.2, kUnaffected, Qt::white, 0.5);
    canvas.Dot(xOf(z), yLin(AffectedDensity(z, s1, s2)), 2.2, kAffected, Qt::white, 0.5);
    canvas.Dot(xOf(z), yLog(Normal(z)), 2.2, kUnaffected, Qt::white, 0.5);
    canvas.Dot(xOf(z), yLog(AffectedDensity(z, s1, s2)), 2.2, kAffected, Qt::white, 0.5);
    const double lw = canvas.Width(label, FontRole::kSmallBold);
    const double lx = xOf(z) + 4 + lw > left + plotW ? xOf(z) - 4 - lw : xOf(z) + 4;
    canvas.Text(lx, y + 10, label, FontRole::kSmallBold, mark);
  } else {
    const bool right = z > hi;
    const QString arrow = right ? label + QStringLiteral(" \u2192") : QStringLiteral("\u2190 ") + label;
    if (right) {
      canvas.TextRight(left + plotW - 3, y + 10, arrow, FontRole::kSmallBold, mark);
    } else {
      canvas.Text(left + 3, y + 10, arrow, FontRole::kSmallBold, mark);
    }
  }
}

}  // namespace nipt::report
