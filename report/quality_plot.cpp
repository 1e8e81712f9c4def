#include "report/quality_plot.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <memory>
#include <span>
#include <stdexcept>

#include "io/output_file.h"
#include "report/canvas.h"
#include "report/pictures.h"

namespace nipt::report {
namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A QGuiApplication for the call when the program has none (offscreen).
class OwnGui {
 public:
  OwnGui() {
    if (QCoreApplication::instance() == nullptr) own_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }

 private:
  char name_[12] = "nipt_review";
  char option_[10] = "-platform";
  char platform_[10] = "offscreen";
  char* argv_[4] = {name_, option_, platform_, nullptr};
  int argc_ = 3;
  std::unique_ptr<QGuiApplication> own_;
};

constexpr double kPlotWidth = 842, kPlotHeight = 595, kPlotMargin = 40;

void DrawPanel(Canvas& c, const QualityPanel& panel, std::size_t runs, const std::vector<std::string>& names,
               double top, double height, bool labels) {
  const double left = kPlotMargin + 40, right = kPlotWidth - kPlotMargin, bottom = top + height;
  c.Text(kPlotMargin, top - 6, Q(panel.title), FontRole::kBold);
  double low = 0, high = 1;
  bool any = false;
  auto take = [&](const std::string& text) {
    if (const auto v = PlotValue(text)) {
      low = any ? std::min(low, *v) : *v;
      high = any ? std::max(high, *v) : *v;
      any = true;
    }
  };
  for (const auto& p : panel.points) {
    take(p.value);
    if (!p.upper.empty()) take(p.upper);
  }
  if (panel.line) take(*panel.line);
  if (!any || high - low < 1e-9) {
    low -= 1;
    high += 1;
  }
  const double pad = (high - low) * 0.05;
  low -= pad;
  high += pad;
  const auto y = [&](double v) { return bottom - (v - low) / (high - low) * height; };
  const auto x = [&](std::size_t run) {
    const double inner = 24;  // the first and last runs stand off the frame
    return runs <= 1 ? (left + right) / 2
                     : left + inner + (right - left - 2 * inner) * static_cast<double>(run) / static_cast<double>(runs - 1);
  };
  c.Frame(left, top, right - left, height, QColor(150, 150, 150), 0.5);
  for (int k = 0; k <= 4; ++k) {
    const double v = low + (high - low) * k / 4.0;
    c.Line(left, y(v), right, y(v), QColor(225, 225, 225), 0.3);
    c.TextRight(left - 4, y(v) + 3, TickText(v, high - low < 10 ? 1 : 0), FontRole::kSmall);
  }
  for (const auto& p : panel.points) {
    const auto v = PlotValue(p.value);
    if (!v) continue;
    const double px = x(p.run);
    if (const auto u = PlotValue(p.upper); u && !p.upper.empty()) {
      c.Line(px, y(*v), px, y(*u), QColor(40, 90, 160, 90), 0.8);
    } else {
      c.Dot(px, y(*v), 1.6, QColor(40, 90, 160), QColor(40, 90, 160), 0.2);
    }
  }
  if (panel.line) {
    if (const auto v = PlotValue(*panel.line)) {
      c.Line(left, y(*v), right, y(*v), QColor(190, 50, 40), 0.9, Qt::DashLine);
      c.TextRight(right - 2, y(*v) - 3, Q(panel.lineLabel + " " + *panel.line), FontRole::kSmall, QColor(190, 50, 40));
    }
  }
  if (labels) {
    const std::size_t step = std::max<std::size_t>(1, names.size() / 8);
    for (std::size_t r = 0; r < names.size(); r += step) {
      c.TextCentre(x(r), bottom + 12, Q(names[r]), FontRole::kSmall);
    }
  }
}

}  // namespace

// Qt's remarks about the environment while the offscreen platform starts
// are no message of this program.
static void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void WriteQualityPlot(const QualityPlotData& data, const std::string& pdfPath) {
  QHashSeed::setDeterministicGlobalSeed();
  const QtMessageHandler previous = qInstallMessageHandler(&QuietQt);
  struct Restore {
    QtMessageHandler previous;
    ~Restore() { qInstallMessageHandler(previous); }
  } restore{previous};
  OwnGui gui;
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
    writer.setResolution(1200);
    writer.setTitle(QStringLiteral("NIPT quality by run"));
    writer.setCreator(QStringLiteral("nipt_review"));
    QPainter painter;
    if (!painter.begin(&writer)) throw std::runtime_error("Qt could not start the PDF");
    painter.setRenderHint(QPainter::Antialiasing);
    Canvas canvas(painter, writer.resolution() / 72.0);
    if (const QString missing = canvas.MissingFamily(); !missing.isEmpty()) {
      throw std::runtime_error("the plot needs the font '" + missing.toStdString() +
                               "' (Debian package fonts-dejavu-core)");
    }
    const double panelHeight = (kPlotHeight - 2 * kPlotMargin - 90) / 2;
    for (std::size_t i = 0; i < data.panels.size(); i += 2) {
      if (i > 0 && !writer.newPage()) throw std::runtime_error("Qt could not start a new PDF page");
      canvas.Text(kPlotMargin, kPlotMargin, QStringLiteral("NIPT quality by run date"), FontRole::kHeading);
      for (std::size_t k = i; k < std::min(i + 2, data.panels.size()); ++k) {
        const double top = kPlotMargin + 40 + static_cast<double>(k - i) * (panelHeight + 40);
        DrawPanel(canvas, data.panels[k], data.runs.size(), data.runs, top, panelHeight, true);
      }
      canvas.Flush();
    }
    painter.end();
  }
  io::OutputFile file(pdfPath, std::span<const io::FileIdentity>{}, "quality plot", io::Destination::FileOnly);
  file.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  file.Complete();
  file.Commit();
}

}  // namespace nipt::report
