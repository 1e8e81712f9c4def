#include "report/canvas.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <cmath>

namespace nipt::report {
namespace {

QFont MakeFont(const char* family, double points, bool bold) {
  QFont font(QString::fromLatin1(family));
  font.setPointSizeF(points);
  font.setBold(bold);
  // Glyph positions as designed: the widths measured for the layout are
  // those the PDF gets.
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(false);
  // No shaping, so no ligatures: "fl" stays two letters that a reader can
  // search and copy, as in the output file.
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

// Characters that Qt lays out one by one in the report's fonts (no shaping,
// no kerning): Latin, Greek, punctuation, arrows and mathematical signs.
// Marks, format and control characters, separators other than the space,
// and scripts that shape or run right to left take Qt's layout.
bool AloneInLayout(char16_t c) {
  const bool range = (c >= 0x20 && c <= 0x7e) || (c >= 0xa1 && c <= 0x24f && c != 0xad) ||
                     (c >= 0x370 && c <= 0x3ff) || (c >= 0x2010 && c <= 0x2027) ||
                     (c >= 0x2030 && c <= 0x205e) || (c >= 0x2190 && c <= 0x22ff);
  if (!range) return false;
  switch (QChar::category(static_cast<char32_t>(c))) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
      return false;
    default:
      return QChar::direction(static_cast<char32_t>(c)) != QChar::DirR &&
             QChar::direction(static_cast<char32_t>(c)) != QChar::DirAL;
  }
}

// A position as Qt's text layout keeps it: in 1/64 device unit, cut
// toward zero (QFixed from a real).
std::int64_t Fixed(double v) { return static_cast<std::int64_t>(static_cast<int>(v * 64.0)); }

}  // namespace

Canvas::Canvas(QPainter& painter, double pointsToDevice) : painter_(painter), k_(pointsToDevice) {
  fonts_ = {
      MakeFont("DejaVu Sans", 9.0, false),       // body
      MakeFont("DejaVu Sans", 9.0, true),        // bold
      MakeFont("DejaVu Sans", 7.5, false),       // small
      MakeFont("DejaVu Sans", 7.5, true),        // small bold
      MakeFont("DejaVu Sans Mono", 7.0, false),  // mono
      MakeFont("DejaVu Sans", 16.0, true),       // title
      MakeFont("DejaVu Sans", 11.0, true),       // heading
      MakeFont("DejaVu Sans", 7.5, false),       // table
      MakeFont("DejaVu Sans", 7.5, true),        // table bold
      MakeFont("DejaVu Sans", 6.5, false),       // compact: the summary's list
      MakeFont("DejaVu Sans", 6.5, true),        // compact bold
  };
  for (const QFont& font : fonts_) {
    metrics_.emplace_back(font, painter_.device());
    // The engine drawText would use: the font at the device's resolution.
    raw_.push_back(QRawFont::fromFont(QFont(font, painter_.device())));
  }
  latin_.resize(fonts_.size());
  others_.resize(fonts_.size());
}

Canvas::~Canvas() {
  if (painter_.isActive()) Flush();
}

const Canvas::Glyph& Canvas::GlyphOf(std::size_t role, char16_t c) const {
  Glyph& glyph = c < kTableEnd ? latin_[role][c] : others_[role][c];
  if (glyph.kind != Glyph::kUnknown) return glyph;
  glyph.kind = Glyph::kNeedsLayout;
  if (!AloneInLayout(c) || !raw_[role].isValid()) return glyph;
  const QChar qc(c);
  quint32 index = 0;
  int count = 1;
  // A glyph of the font itself: for one it lacks, Qt takes another font.
  if (!raw_[role].glyphIndexesForChars(&qc, 1, &index, &count) || count != 1 || index == 0) return glyph;
  const double advance = metrics_[role].horizontalAdvance(QString(qc)) * 64.0;
  if (advance != std::floor(advance)) return glyph;
  glyph = {index, static_cast<std::int64_t>(advance), Glyph::kPlain};
  return glyph;
}

std::int64_t Canvas::Advance(const QString& text, std::size_t role) const {
  std::int64_t sum = 0;
  for (const QChar c : text) {
    const Glyph& glyph = GlyphOf(role, c.unicode());
    if (glyph.kind != Glyph::kPlain) return -1;
    sum += glyph.advance;
  }
  return sum;
}

const QFont& Canvas::Font(FontRole role) const { return fonts_[static_cast<std::size_t>(role)]; }

QString Canvas::MissingFamily() const {
  for (const QFont& font : fonts_) {
    if (QFontInfo(font).family() != font.family()) return font.family();
  }
  return {};
}

double Canvas::Width(const QString& text, FontRole role) const {
  const auto r = static_cast<std::size_t>(role);
  const std::int64_t advance = Advance(text, r);
  if (advance >= 0) return static_cast<double>(advance) / 64.0 / k_;
  return metrics_[r].horizontalAdvance(text) / k_;
}

double Canvas::Ascent(FontRole role) const {
  return metrics_[static_cast<std::size_t>(role)].ascent() / k_;
}

void Canvas::Text(double x, double y, const QString& text, FontRole role, const QColor& colour) {
  if (text.isEmpty()) return;
  const auto r = static_cast<std::size_t>(role);
  if (Advance(text, r) < 0) {
    Flush();
    TextByQt(x, y, text, role, colour);
    return;
  }
  // A page's texts in one font and colour are one text object in the PDF,
  // not one each: a table page has hundreds, and every object costs the
  // writer state changes and deflate bytes.
  if (runRole_ != static_cast<int>(r) || runColour_ != colour) {
    Flush();
    runRole_ = static_cast<int>(r);
    runColour_ = colour;
  }
  // Where drawText puts them: the start cut to 1/64 unit, then each
  // glyph's advance.
  std::int64_t at = Fixed(x * k_);
  const double baseline = static_cast<double>(Fixed(y * k_)) / 64.0;
  for (const QChar c : text) {
    const Glyph& glyph = GlyphOf(r, c.unicode());
    runGlyphs_.push_back(glyph.index);
    runPositions_.emplace_back(static_cast<double>(at) / 64.0, baseline);
    at += glyph.advance;
  }
}

void Canvas::Flush() {
  if (runGlyphs_.empty()) return;
  const QRawFont& font = raw_[static_cast<std::size_t>(runRole_)];
  if (painter_.pen() != QPen(runColour_)) painter_.setPen(runColour_);
  QGlyphRun run;
  run.setRawFont(font);
  run.setRawData(runGlyphs_.data(), runPositions_.data(), static_cast<int>(runGlyphs_.size()));
  painter_.drawGlyphRun(QPointF(0, 0), run);
  runGlyphs_.clear();
  runPositions_.clear();
}

void Canvas::ShapeNext() {
  if (!textsOverShapes_) Flush();
}

void Canvas::TextByQt(double x, double y, const QString& text, FontRole role, const QColor& colour) {
  // Font and pen only when they change: a table page draws hundreds of
  // texts in one font.
  if (textRole_ != static_cast<int>(role) || painter_.font() != Font(role)) {
    painter_.setFont(Font(role));
    textRole_ = static_cast<int>(role);
  }
  if (painter_.pen() != QPen(colour)) painter_.setPen(colour);
  painter_.drawText(P(x, y), text);
}

void Canvas::TextRight(double x, double y, const QString& text, FontRole role,
                       const QColor& colour) {
  Text(x - Width(text, role), y, text, role, colour);
}

void Canvas::TextCentre(double x, double y, const QString& text, FontRole role,
                        const QColor& colour) {
  Text(x - Width(text, role) / 2, y, text, role, colour);
}

void Canvas::TextUp(double x, double y, const QString& text, FontRole role, const QColor& colour) {
  Flush();
  painter_.save();
  painter_.translate(P(x, y));
  painter_.rotate(-90);
  painter_.setFont(Font(role));
  painter_.setPen(colour);
  painter_.drawText(QPointF(-Width(text, role) * k_ / 2, 0), text);
  painter_.restore();
}

void Canvas::Line(double x1, double y1, double x2, double y2, const QColor& colour, double width,
                  Qt::PenStyle style) {
  ShapeNext();
  QPen pen(colour, width * k_, style, Qt::FlatCap);
  painter_.setPen(pen);
  painter_.drawLine(P(x1, y1), P(x2, y2));
}

void Canvas::Fill(double x, double y, double w, double h, const QColor& colour) {
  ShapeNext();
  // What fillRect does, less its putting the pen and brush back: fills in
  // one colour after another (the overview's thousands of points) set the
  // colour once in the PDF, not twice each.
  if (painter_.pen().style() != Qt::NoPen) painter_.setPen(Qt::NoPen);
  if (painter_.brush().style() != Qt::SolidPattern || painter_.brush().color() != colour) {
    painter_.setBrush(colour);
  }
  painter_.drawRect(QRectF(P(x, y), P(x + w, y + h)));
}

void Canvas::Frame(double x, double y, double w, double h, const QColor& colour, double width) {
  ShapeNext();
  painter_.setPen(QPen(colour, width * k_));
  painter_.setBrush(Qt::NoBrush);
  painter_.drawRect(QRectF(P(x, y), P(x + w, y + h)));
}

void Canvas::Dot(double x, double y, double radius, const QColor& fill, const QColor& edge,
                 double edgeWidth) {
  ShapeNext();
  if (edgeWidth > 0) {
    painter_.setPen(QPen(edge, edgeWidth * k_));
  } else {
    painter_.setPen(Qt::NoPen);
  }
  if (fill.alpha() == 0) {
    painter_.setBrush(Qt::NoBrush);
  } else {
    painter_.setBrush(fill);
  }
  painter_.drawEllipse(P(x, y), radius * k_, radius * k_);
}

void Canvas::Triangle(double x, double y, double size, bool up, const QColor& fill) {
  ShapeNext();
  const double h = up ? -size : size;
  QPolygonF triangle;
  triangle << P(x - size / 2, y) << P(x + size / 2, y) << P(x, y + h);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(fill);
  painter_.drawPolygon(triangle);
}

void Canvas::Polyline(const std::vector<QPointF>& points, const QColor& colour, double width) {
  ShapeNext();
  QPolygonF line;
  for (const QPointF& p : points) line << P(p.x(), p.y());
  painter_.setPen(QPen(colour, width * k_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter_.setBrush(Qt::NoBrush);
  painter_.drawPolyline(line);
}

void Canvas::Area(const std::vector<QPointF>& points, double base, const QColor& fill) {
  ShapeNext();
  if (points.empty()) return;
  QPolygonF area;
  area << P(points.front().x(), base);
  for (const QPointF& p : points) area << P(p.x(), p.y());
  area << P(points.back().x(), base);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(fill);
  painter_.drawPolygon(area);
}

std::vector<QString> Canvas::Wrap(const QString& text, FontRole role, double width,
                                  bool breakWords) const {
  auto fits = [&](const QString& s) { return Width(s, role) <= width; };
  if (fits(text)) return {text};  // most cells
  std::vector<QString> lines;
  QString line;
  // Puts a word that is wider than a line into pieces that each fit.
  auto breakWord = [&](QString word) {
    if (!breakWords) {
      line = word;
      return;
    }
    while (!word.isEmpty()) {
      qsizetype n = 1;
      while (n < word.size() && fits(word.left(n + 1))) ++n;
      if (n < word.size()) {
        lines.push_back(word.left(n));
        word = word.mid(n);
      } else {
        line = word;
        word.clear();
      }
    }
  };
  const QStringList words = text.split(QLatin1Char(' '));
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& word = words[i];
    if (i == 0) {
      if (fits(word)) line = word; else breakWord(word);
      continue;
    }
    const QString joined = line + QLatin1Char(' ') + word;
    if (fits(joined)) {
      line = joined;
    } else {
      lines.push_back(line);
      line.clear();
      if (fits(word)) line = word; else breakWord(word);
    }
  }
  lines.push_back(line);
  return lines;
}

}  // namespace nipt::report
