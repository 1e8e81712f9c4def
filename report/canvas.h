#pragma once
// Drawing on a PDF page in points (1/72 inch) from the page's top left,
// whatever the writer's resolution; fonts by role, in point sizes.

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace nipt::report {

inline constexpr double kPageWidth = 595.276;   // A4
inline constexpr double kPageHeight = 841.89;
inline constexpr double kMargin = 42.0;
inline constexpr double kContentWidth = kPageWidth - 2 * kMargin;

enum class FontRole { kBody, kBold, kSmall, kSmallBold, kMono, kTitle, kHeading, kTable, kTableBold, kCompact, kCompactBold };

class Canvas {
 public:
  // pointsToDevice: device units per point (the writer's resolution / 72).
  Canvas(QPainter& painter, double pointsToDevice);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas();

  // Texts are held back and drawn together, as few runs of glyphs as their
  // fonts and colours allow; any other drawing draws them first. Call it
  // before the page ends (QPdfWriter::newPage, QPainter::end).
  void Flush();
  // For a drawing where no shape covers a text drawn before it (a table's
  // cells between its stripes and rules): while set, shapes do not draw
  // the texts held back first, which then stand over them, so that a
  // page's texts are a few runs.
  void SetTextsOverShapes(bool over) { textsOverShapes_ = over; }

  const QFont& Font(FontRole role) const;
  // The family of the first font that the system does not have (and would
  // replace by another), or "" when it has them all.
  QString MissingFamily() const;
  double Width(const QString& text, FontRole role) const;
  double Ascent(FontRole role) const;

  // Text with its baseline at y; Right and Centre align to x. Drawn in
  // order with everything else, glyph for glyph where Qt's drawText puts it.
  void Text(double x, double y, const QString& text, FontRole role, const QColor& colour = Qt::black);
  void TextRight(double x, double y, const QString& text, FontRole role,
                 const QColor& colour = Qt::black);
  void TextCentre(double x, double y, const QString& text, FontRole role,
                  const QColor& colour = Qt::black);
  // Text turned a quarter anticlockwise, its baseline's middle at (x, y).
  void TextUp(double x, double y, const QString& text, FontRole role,
              const QColor& colour = Qt::black);

  void Line(double x1, double y1, double x2, double y2, const QColor& colour, double width,
            Qt::PenStyle style = Qt::SolidLine);
  void Fill(double x, double y, double w, double h, const QColor& colour);
  void Frame(double x, double y, double w, double h, const QColor& colour, double width);
  void Dot(double x, double y, double radius, const QColor& fill, const QColor& edge,
           double edgeWidth);
  void Triangle(double x, double y, double size, bool up, const QColor& fill);
  void Polyline(const std::vector<QPointF>& points, const QColor& colour, double width);
  // The polygon of the points closed down to y = base, filled.
  void Area(const std::vector<QPointF>& points, double base, const QColor& fill);

  // Splits text into lines no wider than width: at spaces where it can,
  // inside a word only where a word alone is wider and breakWords is set
  // (without it such a word stands whole on its line: a number never
  // breaks). Never drops a character other than the spaces it breaks at;
  // "" gives one empty line.
  std::vector<QString> Wrap(const QString& text, FontRole role, double width,
                            bool breakWords = true) const;

 private:
  QPointF P(double x, double y) const { return QPointF(x * k_, y * k_); }

  // A character's glyph in a role's font and its advance in 1/64 device
  // unit, Qt's own measure of glyph positions.
  struct Glyph {
    quint32 index = 0;
    std::int64_t advance = 0;
    enum : unsigned char { kUnknown, kPlain, kNeedsLayout } kind = kUnknown;
  };
  static constexpr char16_t kTableEnd = 0x250;  // Latin: the common case, in a table
  const Glyph& GlyphOf(std::size_t role, char16_t c) const;
  // The text's advance in 1/64 device unit, or -1 when a character in it
  // needs Qt's layout (a fallback font, shaping, bidirectional text).
  std::int64_t Advance(const QString& text, std::size_t role) const;
  void ShapeNext();  // before a shape: the texts held back, unless they stand over it
  void TextByQt(double x, double y, const QString& text, FontRole role, const QColor& colour);

  QPainter& painter_;
  double k_;
  std::vector<QFont> fonts_;
  std::vector<QFontMetricsF> metrics_;  // of fonts_, on the painter's device
  std::vector<QRawFont> raw_;           // of fonts_, on the painter's device
  // Per role, the characters met so far.
  mutable std::vector<std::array<Glyph, kTableEnd>> latin_;
  mutable std::vector<std::unordered_map<char16_t, Glyph>> others_;
  int textRole_ = -1;                   // the font Text last set

  // The run held back: one font, one colour.
  bool textsOverShapes_ = false;
  int runRole_ = -1;
  QColor runColour_;
  std::vector<quint32> runGlyphs_;
  std::vector<QPointF> runPositions_;
};

}  // namespace nipt::report
