// The canvas draws a text from its own table of glyphs and advances, in
// runs that hold many texts: the glyphs, their places and the widths that
// the layout measures must be those of Qt's own drawText, and the texts
// must keep their place among the other drawing.

#include "report/canvas.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/tests/pdf_tools.h"
#include "testing/temp_dir.h"

namespace nipt::report {
namespace {

constexpr double kResolution = 1200;
constexpr double kToDevice = kResolution / 72.0;

class Gui {
 public:
  Gui() : application_(argc_, argv_) {}

 private:
  char name_[12] = "canvas_test";
  char option_[10] = "-platform";
  char platform_[10] = "offscreen";
  char* argv_[4] = {name_, option_, platform_, nullptr};
  int argc_ = 3;
  QGuiApplication application_;
};

// A one-page PDF at the report's resolution, drawn by draw.
QByteArray Pdf(const std::function<void(QPainter&, QPdfWriter&)>& draw) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setResolution(static_cast<int>(kResolution));
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, writer);
    painter.end();
  }
  return bytes;
}

// The page content streams of a PDF, inflated.
std::vector<std::string> Contents(const QByteArray& pdf) {
  std::vector<std::string> streams;
  for (qsizetype at = pdf.indexOf("stream\n"); at >= 0; at = pdf.indexOf("stream\n", at + 1)) {
    if (at >= 3 && pdf.mid(at - 3, 3) == "end") continue;
    const qsizetype dictionary = pdf.lastIndexOf("<<", at);
    if (dictionary < 0 || !pdf.mid(dictionary, at - dictionary).contains("/FlateDecode")) continue;
    const qsizetype begin = at + 7;
    const qsizetype end = pdf.indexOf("endstream", begin);
    if (end < 0) break;
    // qUncompress takes zlib data after its expected size (a hint: it
    // grows the buffer as it needs).
    QByteArray zlib("\x00\x10\x00\x00", 4);
    zlib += pdf.mid(begin, end - begin);
    const QByteArray inflated = qUncompress(zlib);
    if (inflated.contains(" Tj")) streams.push_back(inflated.toStdString());
  }
  return streams;
}

// A glyph as the page shows it: the font's size and the fill colour it
// was drawn with, its number in the embedded font and where it stands.
struct PlacedGlyph {
  std::string size, colour, glyph;
  double x = 0, y = 0;
};

// As the PDF writes it, whatever the locale.
double Number(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) throw std::runtime_error("not a number: " + text);
  return value;
}

std::vector<PlacedGlyph> Glyphs(const std::string& content) {
  std::vector<PlacedGlyph> glyphs;
  std::string size, colour;
  double x = 0, y = 0;
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> t = testing::Tokens(line);
    if (t.empty()) continue;
    if (t.back() == "BT") x = y = 0;
    if (t.back() == "scn") colour = line.substr(0, line.size() - 4);
    if (t.size() >= 3 && t[2] == "Tf") size = t[1];
    if (t.size() == 5 && t[2] == "Td" && t[4] == "Tj") {
      x += Number(t[0]);
      y += Number(t[1]);
      glyphs.push_back({size, colour, t[3], x, y});
    }
  }
  return glyphs;
}

struct Placed {
  double x, y;
  QString text;
  FontRole role;
  QColor colour;
};

// Texts in every font of the report: the table's cells, the sentences of
// the summary, names with accents, signs and Greek letters; every
// character of the ranges the canvas lays out itself, alone and in rows;
// and texts it leaves to Qt (a right-to-left name, a combining accent, a
// format character, a glyph the fonts lack), with and without characters
// it lays out.
std::vector<Placed> Texts() {
  const std::vector<QString> cells = {
      QStringLiteral("S100007"), QStringLiteral("-12.345"), QStringLiteral("4 \u2013 13"),
      QStringLiteral("1 in > 10000"), QStringLiteral("100.0000"), QStringLiteral("ok"),
      QStringLiteral("low fetal fraction; discordant: raised Z, low posterior"),
      QStringLiteral("Müller-Lüdenscheidt, Åsa Øberg, Ðorđe Čolić"),
      QStringLiteral("p\u00b7L/(p\u00b7L + (1 \u2212 p)\u00b7\u03c6(Z))"),
      QStringLiteral("observed Z = 3.10 \u2192"), QStringLiteral("\u2190 observed Z = -15.2"),
      QStringLiteral("  spaces  before and after  "), QStringLiteral("\u2022"),
      QStringLiteral("\u05e9\u05dc\u05d5\u05dd 12"), QStringLiteral("Rene\u0301e"),
      QStringLiteral("A\u202eB"), QStringLiteral("\u4e2d\u6587 S1"), QStringLiteral("a\u00adb"),
      QStringLiteral("nbsp\u00a0here")};
  std::vector<QString> texts = cells;
  QString row;
  const std::pair<char16_t, char16_t> ranges[] = {
      {0x20, 0x7e}, {0xa0, 0x24f}, {0x370, 0x3ff}, {0x2010, 0x205e}, {0x2190, 0x22ff}};
  for (const auto& [first, last] : ranges) {
    for (char16_t c = first; c <= last; ++c) {
      texts.push_back(QString(QChar(c)));
      row += QChar(c);
      if (row.size() == 48) {
        texts.push_back(row);
        row.clear();
      }
    }
  }
  texts.push_back(row);
  const FontRole roles[] = {FontRole::kBody,  FontRole::kBold,      FontRole::kSmall,
                            FontRole::kSmallBold, FontRole::kMono, FontRole::kTitle,
                            FontRole::kHeading, FontRole::kTable,   FontRole::kTableBold,
                            FontRole::kCompact, FontRole::kCompactBold};
  const QColor colours[] = {Qt::black, QColor(165, 20, 20), QColor(70, 70, 70)};
  std::vector<Placed> placed;
  // Places that are no whole 1/64 device unit, some of them just below one.
  double y = 20.0 / 3.0;
  int n = 0;
  for (const FontRole role : roles) {
    for (const QString& text : texts) {
      const double x = 12.5 + (n % 7) * 10.0 / 3.0 + (n % 3 == 0 ? 1.0 / 1200 - 1e-12 : 0.0);
      placed.push_back({x, y, text, role, colours[n / 40 % 3]});
      y += 1.7;
      if (y > 800) y = 20.0 / 3.0 + 0.1 * (n % 10);
      ++n;
    }
  }
  return placed;
}

TEST(Canvas, TextsAreDrawnAndMeasuredAsQtsDrawTextDoesIt) {
  const Gui gui;
  const std::vector<Placed> texts = Texts();
  std::vector<std::string> mismatchedWidths;
  const QByteArray byCanvas = Pdf([&](QPainter& painter, QPdfWriter&) {
    Canvas canvas(painter, kToDevice);
    for (const Placed& t : texts) canvas.Text(t.x, t.y, t.text, t.role, t.colour);
    canvas.Flush();
  });
  const QByteArray byQt = Pdf([&](QPainter& painter, QPdfWriter& writer) {
    Canvas canvas(painter, kToDevice);  // for its fonts only
    for (const Placed& t : texts) {
      const QFont& font = canvas.Font(t.role);
      painter.setFont(font);
      painter.setPen(t.colour);
      painter.drawText(QPointF(t.x * kToDevice, t.y * kToDevice), t.text);
      const double width = QFontMetricsF(font, &writer).horizontalAdvance(t.text) / kToDevice;
      if (canvas.Width(t.text, t.role) != width) mismatchedWidths.push_back(t.text.toStdString());
    }
  });
  EXPECT_TRUE(mismatchedWidths.empty()) << mismatchedWidths.size() << " texts, the first '"
                                        << mismatchedWidths.front() << "'";

  const std::vector<std::string> canvasPages = Contents(byCanvas);
  const std::vector<std::string> qtPages = Contents(byQt);
  ASSERT_EQ(canvasPages.size(), 1u);
  ASSERT_EQ(qtPages.size(), 1u);
  const std::vector<PlacedGlyph> mine = Glyphs(canvasPages[0]);
  const std::vector<PlacedGlyph> qt = Glyphs(qtPages[0]);
  ASSERT_GT(qt.size(), 5000u);
  ASSERT_EQ(mine.size(), qt.size());
  int wrong = 0;
  for (std::size_t i = 0; i < qt.size() && wrong < 5; ++i) {
    // Qt writes a place of 1000 units or more with 5 decimals: one that
    // starts its own text object is cut there, one a run reaches is not.
    const bool same = mine[i].glyph == qt[i].glyph && mine[i].size == qt[i].size &&
                      mine[i].colour == qt[i].colour && std::fabs(mine[i].x - qt[i].x) < 1e-4 &&
                      std::fabs(mine[i].y - qt[i].y) < 1e-4;
    if (!same) {
      ++wrong;
      ADD_FAILURE() << "glyph " << i << ": " << mine[i].glyph << " size " << mine[i].size << " at "
                    << mine[i].x << ", " << mine[i].y << " in " << mine[i].colour << "; drawText: "
                    << qt[i].glyph << " size " << qt[i].size << " at " << qt[i].x << ", " << qt[i].y
                    << " in " << qt[i].colour;
    }
  }
  // Held in runs: far fewer text objects than texts.
  const auto objects = [](const std::string& page) {
    std::size_t n = 0;
    for (std::size_t at = page.find("BT\n"); at != std::string::npos; at = page.find("BT\n", at + 1)) ++n;
    return n;
  };
  EXPECT_LT(objects(canvasPages[0]) * 4, objects(qtPages[0]));
}

// A text held back is drawn before what comes after it: here a white
// box over it hides it, and a text after the box shows; unless the texts
// are to stand over the shapes.
TEST(Canvas, HeldBackTextKeepsItsPlaceAmongTheDrawing) {
  const Gui gui;
  const nipt::testing::TempDir dir;
  const QByteArray pdf = Pdf([](QPainter& painter, QPdfWriter&) {
    Canvas canvas(painter, kToDevice);
    canvas.Text(100, 100, QStringLiteral("HIDDEN HIDDEN"), FontRole::kTitle, QColor(255, 0, 0));
    canvas.Fill(90, 80, 200, 30, Qt::white);
    canvas.Text(100, 200, QStringLiteral("SHOWN SHOWN"), FontRole::kTitle, QColor(0, 0, 255));
    canvas.Line(90, 300, 290, 300, QColor(0, 160, 0), 4);
    canvas.Text(100, 305, QStringLiteral("ON THE LINE"), FontRole::kTitle, QColor(255, 0, 0));
    // Where the drawing says no shape covers an earlier text, the text
    // stands over the shapes after it.
    canvas.SetTextsOverShapes(true);
    canvas.Text(100, 400, QStringLiteral("OVER OVER"), FontRole::kTitle, QColor(0, 0, 255));
    canvas.Fill(90, 380, 200, 30, Qt::white);
    canvas.SetTextsOverShapes(false);
    canvas.Text(100, 500, QStringLiteral("HIDDEN AGAIN"), FontRole::kTitle, QColor(255, 0, 0));
    canvas.Fill(90, 480, 200, 30, Qt::white);
    canvas.Flush();
  });
  const std::string path = (dir.path() / "held.pdf").string();
  {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
  }
  const testing::Picture page = testing::RenderPage(path, 1, 72);
  auto count = [&](int top, int bottom, auto test) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < page.width; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * page.width + x) * 3;
        if (test(static_cast<unsigned char>(page.rgb[at]), static_cast<unsigned char>(page.rgb[at + 1]),
                 static_cast<unsigned char>(page.rgb[at + 2]))) {
          ++n;
        }
      }
    }
    return n;
  };
  auto red = [](int r, int g, int b) { return r > 200 && g < 80 && b < 80; };
  auto blue = [](int r, int g, int b) { return b > 200 && r < 80 && g < 80; };
  EXPECT_EQ(count(70, 120, red), 0) << "the text under the box shows";
  EXPECT_GT(count(170, 210, blue), 50) << "the text after the box is missing";
  EXPECT_GT(count(299, 302, red), 5) << "the text drawn after the line is under it";
  EXPECT_GT(count(380, 410, blue), 50) << "the text over the shapes is under the box";
  EXPECT_EQ(count(470, 520, red), 0) << "the text under the box shows";
}

}  // namespace
}  // namespace nipt::report
