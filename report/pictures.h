#pragma once
// The report's pictures. They plot the run's texts and the model's
// densities; no text shown here is a result of its own.

#include <QColor>
#include <QPointF>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/canvas.h"

namespace nipt::report {

// The background of a line to review: in the report's table and in the
// review window alike.
QColor HighlightedBackground();
QColor DiscordantBackground();

// A number text as a double, for placing it in a picture only.
std::optional<double> PlotValue(std::string_view text);

// Axis label text of a tick, in the C locale's form whatever the locale.
QString TickText(double value, int decimals);

// Colour of a point by its posterior text, in bins: below 1 %, below 10 %,
// below 50 %, and from 50 %.
QColor PosteriorColour(std::string_view posterior);

struct StripPoint {
  double position;          // 0 .. count-1, the sample's place in the run
  double z;
  std::string posterior;
  bool highlighted;  // a line to review: ringed and named
  QString label;
  bool failed = false;  // a failed line that has a Z score: drawn hollow
};

// One strip of the overview: Z score against the sample's place in the run,
// each sample's place marked on the axis.
// Labels at most maxLabels highlighted points, where they do not overlap;
// gives the number of highlighted points left unlabelled.
int DrawZStrip(Canvas& canvas, double x, double y, double w, double h, const QString& title,
               const std::vector<StripPoint>& points, int sampleCount, int maxLabels);

struct FractionBar {
  double position;
  double lower;
  double upper;
  std::optional<double> estimate;  // the estimate the range was made from
};

// Fetal fraction of each sample: its estimate as a point, where there is
// one, and its range as a bar around it; the minimum, which the estimate is
// held against, as a line.
void DrawFetalFractions(Canvas& canvas, double x, double y, double w, double h,
                        const std::vector<FractionBar>& bars, int sampleCount,
                        std::optional<double> minimum, const QString& minimumText);

// The key of the posterior colours, one line from (x, y).
void DrawPosteriorKey(Canvas& canvas, double x, double y, const QString& highlightText);

// Densities of the Z score, unaffected (standard normal) and affected (the
// normal shifted uniformly over [s1, s2]), the observed Z marked; a linear
// panel above a logarithmic one. Everything is drawn within the box, the
// axis labels under the lower panel in its last kDensityAxisBelow points.
inline constexpr double kDensityAxisBelow = 28;
void DrawDensities(Canvas& canvas, double x, double y, double w, double h, double s1, double s2,
                   double z, const QString& zText);

// The affected density at z: the mean of N(s, 1) over s uniform in [s1, s2].
double AffectedDensity(double z, double s1, double s2);

// The points of a sampled curve that its shape needs, in order, the first
// and the last among them: every point left out lies within tolerance of
// the line through the points kept around it.
std::vector<QPointF> ThinnedCurve(const std::vector<QPointF>& points, double tolerance);

}  // namespace nipt::report
