#include "report/run_report.h"

#include <QIODevice>
#include <QByteArray>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "io/output_file.h"
#include "report/canvas.h"
#include "report/pictures.h"
#include "report/report_fonts.h"
#include "report/threshold.h"

namespace nipt::report {
namespace {

// ---------------------------------------------------------------- the data

struct Columns {
  std::size_t sample, chromosome, z, ffLower, ffUpper, cv, prior, lower, upper, riskN, riskP,
      posterior, status;
  std::optional<std::size_t> flags, table, gestAge, matAge, call, patient, specimen;
};

std::optional<std::size_t> Find(const std::vector<std::string>& header, std::string_view name) {
  const auto it = std::find(header.begin(), header.end(), name);
  if (it == header.end()) return std::nullopt;
  return static_cast<std::size_t>(it - header.begin());
}

Columns CheckData(const RunReportData& data) {
  std::array<std::size_t, kReportColumns.size()> at{};
  for (std::size_t i = 0; i < kReportColumns.size(); ++i) {
    const auto found = Find(data.header, kReportColumns[i]);
    if (!found) {
      throw std::invalid_argument(std::string("the report needs the output column '") +
                                  kReportColumns[i] + "'");
    }
    at[i] = *found;
  }
  for (std::size_t i = 0; i < data.rows.size(); ++i) {
    if (data.rows[i].size() != data.header.size()) {
      throw std::invalid_argument("output line " + std::to_string(i + 1) + " has " +
                                  std::to_string(data.rows[i].size()) + " fields, the header " +
                                  std::to_string(data.header.size()));
    }
  }
  if (data.settings.highRiskPercent && !IsThresholdText(*data.settings.highRiskPercent)) {
    throw std::invalid_argument("review threshold high_risk_percent '" +
                                *data.settings.highRiskPercent + "' is not a decimal number");
  }
  return Columns{at[0], at[1], at[2], at[3], at[4], at[5], at[6], at[7], at[8], at[9], at[10],
                 at[11], at[12], Find(data.header, "flags"), Find(data.header, "table$"),
                 Find(data.header, "gest_age"), Find(data.header, "mat_age"),
                 Find(data.header, "pipeline_call"), Find(data.header, "patient_id"),
                 Find(data.header, "specimen_id")};
}

// The output's bytes as text: UTF-8, or, when they are not (an 8-bit
// sample name from an older LIMS), Latin-1, so that no byte is lost to a
// replacement character.
// A bidirectional control or another invisible format character is shown
// as what it is ("<U+202E>"): drawn, a right-to-left override would show
// one sample under another's name.
QString Visible(QString text) {
  bool any = false;
  for (const QChar c : text) any = any || c.category() == QChar::Other_Format;
  if (!any) return text;
  QString shown;
  for (const char32_t u : text.toUcs4()) {
    if (QChar::category(u) == QChar::Other_Format) {
      shown += QStringLiteral("<U+%1>").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0')).toUpper();
    } else {
      shown += QString::fromUcs4(&u, 1);
    }
  }
  return shown;
}

QString Q(std::string_view s) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
  if (utf8.hasError()) return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
  return Visible(std::move(text));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

class Row {
 public:
  Row(ReportRows::Row fields, const Columns& c) : f_(fields), c_(&c) {}
  std::string_view sample() const { return f_.Field(c_->sample); }
  std::string_view chromosome() const { return f_.Field(c_->chromosome); }
  std::string_view z() const { return f_.Field(c_->z); }
  std::string_view ffLower() const { return f_.Field(c_->ffLower); }
  std::string_view ffUpper() const { return f_.Field(c_->ffUpper); }
  std::string_view cv() const { return f_.Field(c_->cv); }
  std::string_view prior() const { return f_.Field(c_->prior); }
  std::string_view lower() const { return f_.Field(c_->lower); }
  std::string_view upper() const { return f_.Field(c_->upper); }
  std::string_view riskN() const { return f_.Field(c_->riskN); }
  std::string_view riskP() const { return f_.Field(c_->riskP); }
  std::string_view posterior() const { return f_.Field(c_->posterior); }
  std::string_view status() const { return f_.Field(c_->status); }
  std::string_view flags() const { return Optional(c_->flags); }
  std::string_view table() const { return Optional(c_->table); }
  std::string_view gestAge() const { return Trim(Optional(c_->gestAge)); }
  std::string_view matAge() const { return Trim(Optional(c_->matAge)); }
  std::string_view call() const { return Optional(c_->call); }
  std::string_view patient() const { return Optional(c_->patient); }
  std::string_view specimen() const { return Optional(c_->specimen); }
  bool ok() const { return status() == "ok"; }
  // The ages were those of a table lookup (a typed prior has none).
  bool agesUsed() const { return !table().empty() && table() != "manual" && !gestAge().empty(); }

 private:
  std::string_view Optional(const std::optional<std::size_t>& k) const {
    return k ? f_.Field(*k) : std::string_view();
  }
  ReportRows::Row f_;
  const Columns* c_;
};

// A flag of the form "discordant: ..." among a line's flags ("; " between
// them): its text, or "".
std::string_view DiscordantFlag(std::string_view flags) {
  for (std::size_t at = flags.find("discordant:"); at != std::string_view::npos;
       at = flags.find("discordant:", at + 1)) {
    if (at == 0 || flags.substr(0, at).ends_with("; ")) {
      std::string_view flag = flags.substr(at);
      return flag.substr(0, flag.find("; "));
    }
  }
  return {};
}

// Why a line is to be reviewed: highlighted, discordant, or both.
struct Mark {
  bool highlighted = false;
  bool discordant = false;
  bool any() const { return highlighted || discordant; }
};

std::vector<Mark> Marks(const RunReportData& data, const Columns& c) {
  std::vector<Mark> marks(data.rows.size());
  for (std::size_t i = 0; i < data.rows.size(); ++i) {
    const Row row(data.rows[i], c);
    marks[i].highlighted = data.settings.highRiskPercent && row.ok() &&
                           AtOrAboveThreshold(row.posterior(), *data.settings.highRiskPercent);
    marks[i].discordant = !DiscordantFlag(row.flags()).empty();
  }
  return marks;
}

QString TrisomyName(std::string_view chromosome) {
  if (chromosome.size() > 1 && chromosome[0] == 'T') return "trisomy " + Q(chromosome.substr(1));
  return chromosome.empty() ? QStringLiteral("the trisomy") : Q(chromosome);
}

QString FractionRange(const Row& row) {
  if (row.ffLower().empty() && row.ffUpper().empty()) return {};
  return Q(row.ffLower()) + QStringLiteral(" \u2013 ") + Q(row.ffUpper());
}

// "1 in N" for a cell: "1 in > N" for "1 in more than N".
QString ShortOneInN(std::string_view posterior) {
  return Q(OneInN(posterior)).replace(QStringLiteral("more than "), QStringLiteral("> "));
}

// The reason in the summary's list, one line: the flag itself is on the
// line's page and in the table.
QString ShortReason(const RunReportData& data, const Mark& mark) {
  QString reason;
  if (mark.highlighted) {
    reason = QStringLiteral("posterior at or above ") + Q(*data.settings.highRiskPercent) + " %";
  }
  if (mark.discordant) {
    if (!reason.isEmpty()) reason += QStringLiteral("; ");
    reason += QStringLiteral("discordant: raised Z, low posterior");
  }
  return reason;
}

const LineReview* ReviewOf(const RunReportData& data, const Row& row) {
  const LineReview* found = nullptr;  // the last one stands
  for (const LineReview& r : data.reviews) {
    if (r.sample == row.sample() && r.chromosome == row.chromosome()) found = &r;
  }
  return found;
}

// "input: <sha256>  <path>" as its parts; the path as sha256sum writes it.
struct FileLine {
  std::string role, sha256, path;
};
std::optional<FileLine> ParseFileLine(std::string_view line) {
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(colon + 2);
  if (rest.size() < 66 || rest.substr(64, 2) != "  ") return std::nullopt;
  return FileLine{std::string(line.substr(0, colon)), std::string(rest.substr(0, 64)),
                  std::string(rest.substr(66))};
}

std::string BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ProvenanceValue(const RunReportData& data, std::string_view key) {
  for (const std::string& line : data.provenance) {
    if (line.size() > key.size() + 1 && line.starts_with(key) && line[key.size()] == ':') {
      return std::string(Trim(std::string_view(line).substr(key.size() + 1)));
    }
  }
  return {};
}

// ---------------------------------------------------------- page assembly

using Painting = std::function<void(Canvas&)>;
struct Page {
  bool landscape = false;
  std::vector<Painting> paintings;
};

constexpr double kFooterGap = 14;
constexpr double kBodyBottom = kPageHeight - kMargin;
constexpr double kLandscapeWidth = kPageHeight;
constexpr double kLandscapeHeight = kPageWidth;
constexpr double kLandscapeContent = kLandscapeWidth - 2 * kMargin;

const QColor kGreyText(70, 70, 70);
const QColor kHighlight = HighlightedBackground();
const QColor kDiscordant = DiscordantBackground();
const QColor kStripe(244, 244, 244);
const QColor kFailedText(165, 20, 20);

// Text that runs down the page and on to new ones.
class Flow {
 public:
  Flow(std::vector<Page>& pages, Canvas& canvas) : pages_(pages), canvas_(canvas) { NewPage(); }

  void NewPage() {
    pages_.emplace_back();
    y_ = kMargin;
  }
  void Need(double height) {
    if (y_ + height > kBodyBottom) NewPage();
  }
  void Space(double height) { y_ += height; }
  void Add(Painting painting) { pages_.back().paintings.push_back(std::move(painting)); }

  void Title(const QString& text) { Paragraph(text, FontRole::kTitle, 22); }
  void Heading(const QString& text) {
    Need(16 + 2 * 12);  // not alone at the foot of a page
    Space(6);
    Paragraph(text, FontRole::kHeading, 16);
  }
  // Wrapped to the width left after indent; first line after bullet.
  void Paragraph(const QString& text, FontRole role = FontRole::kBody, double lineHeight = 12,
                 double indent = 0, const QString& bullet = {}, QColor colour = Qt::black) {
    bool first = true;
    for (const QString& line : canvas_.Wrap(text, role, kContentWidth - indent)) {
      Need(lineHeight);
      const double baseline = y_ + canvas_.Ascent(role);
      const QString b = first ? bullet : QString();
      Add([=](Canvas& c) {
        if (!b.isEmpty()) c.Text(kMargin + indent - 10, baseline, b, role, colour);
        c.Text(kMargin + indent, baseline, line, role, colour);
      });
      y_ += lineHeight;
      first = false;
    }
  }
  // Lines after the first indented, so that a wrapped line reads as one.
  void Hanging(const QString& text, FontRole role, double lineHeight, double hang) {
    const auto lines = canvas_.Wrap(text, role, kContentWidth - hang);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Need(lineHeight);
      const double baseline = y_ + canvas_.Ascent(role);
      const double x = kMargin + (i == 0 ? 0 : hang);
      const QString line = lines[i];
      Add([=](Canvas& c) { c.Text(x, baseline, line, role); });
      y_ += lineHeight;
    }
  }
  // A label and its value on one line, the values aligned.
  void Pair(const QString& label, const QString& value, double valueAt = 150,
            FontRole role = FontRole::kBody) {
    const auto lines = canvas_.Wrap(value, role, kContentWidth - valueAt);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Need(12);
      const double baseline = y_ + canvas_.Ascent(FontRole::kBody);
      const QString l = i == 0 ? label : QString();
      const QString v = lines[i];
      Add([=](Canvas& c) {
        c.Text(kMargin, baseline, l, FontRole::kBody, kGreyText);
        c.Text(kMargin + valueAt, baseline, v, role);
      });
      y_ += 12;
    }
  }
  // Short labels and values in two columns, the first half on the left:
  // half the height of one column, and read in the same order.
  void PairColumns(const std::vector<std::pair<QString, QString>>& pairs, double valueAt = 120) {
    const std::size_t down = (pairs.size() + 1) / 2;
    Need(12.0 * static_cast<double>(down));
    const double top = y_ + canvas_.Ascent(FontRole::kBody);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const double x = kMargin + (i < down ? 0 : kContentWidth / 2);
      const double baseline = top + 12.0 * static_cast<double>(i % down);
      const auto [label, value] = pairs[i];
      Add([=](Canvas& c) {
        c.Text(x, baseline, label, FontRole::kBody, kGreyText);
        c.Text(x + valueAt, baseline, value, FontRole::kBody);
      });
    }
    y_ += 12.0 * static_cast<double>(down);
  }
  // One row of cells at the given x offsets and widths, each wrapped in its
  // own width; numbers never break.
  struct Cell {
    QString text;
    double x, width;
    bool breakWords;
  };
  void Cells(const std::vector<Cell>& cells, FontRole role, QColor background = Qt::white) {
    std::vector<std::vector<QString>> lines;
    std::size_t height = 1;
    for (const Cell& cell : cells) {
      lines.push_back(canvas_.Wrap(cell.text, role, cell.width - 4, cell.breakWords));
      height = std::max(height, lines.back().size());
    }
    Need(11.0 * static_cast<double>(height));
    const double top = y_;
    const double ascent = canvas_.Ascent(role);
    std::vector<double> xs;
    for (const Cell& cell : cells) xs.push_back(cell.x);
    Add([=](Canvas& c) {
      if (background != QColor(Qt::white)) {
        c.Fill(kMargin, top, kContentWidth, 11.0 * static_cast<double>(height), background);
      }
      for (std::size_t k = 0; k < lines.size(); ++k) {
        for (std::size_t l = 0; l < lines[k].size(); ++l) {
          c.Text(kMargin + xs[k] + 2, top + 1.5 + ascent + 11.0 * static_cast<double>(l), lines[k][l], role);
        }
      }
    });
    y_ += 11.0 * static_cast<double>(height);
  }
  double y() const { return y_; }

 private:
  std::vector<Page>& pages_;
  Canvas& canvas_;
  double y_ = kMargin;
};

QString Count(std::size_t n) { return QString::fromStdString(std::to_string(n)); }

void Signature(Flow& flow, const RunReportData& data) {
  // With the last lines above it: the signature is never alone on a page.
  flow.Need(40);
  flow.Space(20);
  const double y = flow.y();
  if (data.signature) {
    QString text = QStringLiteral("Signed by ") + Q(data.signature->signer) +
                   QStringLiteral(" on ") + Q(data.signature->time);
    if (data.signature->version > 1) {
      text += QStringLiteral(" (version ") + QString::number(data.signature->version) + QStringLiteral(", amended)");
    }
    flow.Add([y, text](Canvas& c) { c.Text(kMargin, y, text, FontRole::kBold); });
    if (!data.signature->sha256.empty()) {
      flow.Space(12);
      const double y2 = flow.y();
      const QString digest = QStringLiteral("SHA-256 of the run and its decisions: ") + Q(data.signature->sha256);
      flow.Add([y2, digest](Canvas& c) { c.Text(kMargin, y2, digest, FontRole::kMono); });
    }
  } else {
    flow.Add([y](Canvas& c) {
      const QString reviewed = QStringLiteral("Reviewed by");
      c.Text(kMargin, y, reviewed, FontRole::kBody);
      const double x1 = kMargin + c.Width(reviewed, FontRole::kBody) + 6;
      c.Line(x1, y + 2, x1 + 230, y + 2, Qt::black, 0.6);
      const double x2 = x1 + 250;
      c.Text(x2, y, QStringLiteral("Date"), FontRole::kBody);
      const double x3 = x2 + c.Width(QStringLiteral("Date"), FontRole::kBody) + 6;
      c.Line(x3, y + 2, kPageWidth - kMargin, y + 2, Qt::black, 0.6);
    });
  }
  flow.Space(12);
}

constexpr double kEntry = 8;  // one line of the list of lines to review

// The lines to review, one line each in compact type, under a header.
void ReviewEntries(Flow& flow, Canvas& canvas, const RunReportData& data, const Columns& columns,
                   const std::vector<Mark>& marks, const std::vector<std::size_t>& which) {
  const bool decisions = !data.reviews.empty();
  const std::vector<std::pair<QString, double>> head = {
      {QStringLiteral("sample"), 0},    {QStringLiteral("trisomy"), 152},
      {QStringLiteral("Z score"), 184}, {QStringLiteral("posterior"), 222},
      {QStringLiteral("reason"), 326},  {QStringLiteral("decision"), 440}};
  const std::size_t cellsPerEntry = decisions ? head.size() : head.size() - 1;
  auto entry = [&](std::vector<QString> texts, FontRole role, QColor background) {
    flow.Need(kEntry);
    const double top = flow.y();
    const double ascent = canvas.Ascent(role);
    std::vector<double> xs;
    for (std::size_t k = 0; k < texts.size(); ++k) xs.push_back(head[k].second);
    flow.Add([=](Canvas& c) {
      c.Fill(kMargin, top, kContentWidth, kEntry, background);
      for (std::size_t k = 0; k < texts.size(); ++k) c.Text(kMargin + xs[k] + 2, top + 0.8 + ascent, texts[k], role);
    });
    flow.Space(kEntry);
  };
  std::vector<QString> titles;
  for (std::size_t k = 0; k < cellsPerEntry; ++k) titles.push_back(head[k].first);
  entry(titles, FontRole::kCompactBold, QColor(225, 225, 225));
  for (const std::size_t i : which) {
    const Row row(data.rows[i], columns);
    // Rounded here only: the table and the line's page show it whole.
    std::vector<QString> texts = {Q(row.sample()), Q(row.chromosome()), Q(AtMostDecimals(row.z(), 3)),
                                  Q(row.posterior()) + QStringLiteral(" % (") + ShortOneInN(row.posterior()) + ')',
                                  ShortReason(data, marks[i])};
    if (decisions) {
      const LineReview* review = ReviewOf(data, row);
      texts.push_back(review ? Q(review->decision) : QStringLiteral("none yet"));
    }
    entry(texts, FontRole::kCompact, marks[i].highlighted ? kHighlight : kDiscordant);
  }
}

const QString kClosing = QStringLiteral(
    "A screening result, not a diagnosis. The messages of the run, the full command, the method and "
    "the caveats follow under \"Run details\".");

// The summary; returns the lines to review that did not fit on its page.
std::vector<std::size_t> ComposeSummary(std::vector<Page>& pages, Canvas& canvas, const RunReportData& data,
                    const Columns& columns, const std::vector<Mark>& marks, const RunCounts& counts) {
  std::vector<std::size_t> continued;
  Flow flow(pages, canvas);
  flow.Title(QStringLiteral("NIPT run report"));
  QString name;
  if (!data.laboratory.empty()) name = Q(data.laboratory);
  if (!data.runName.empty()) {
    if (!name.isEmpty()) name += QStringLiteral(" \u00b7 ");
    name += QStringLiteral("run ") + Q(data.runName);
  }
  if (!name.isEmpty()) flow.Paragraph(name, FontRole::kHeading, 16);
  flow.Paragraph(QStringLiteral("Post-test probability of fetal trisomy 21, 18 and 13 from the "
                                "observed Z score, for every sample of one sequencing run."),
                 FontRole::kBody, 12, 0, {}, kGreyText);

  flow.Heading(QStringLiteral("Run"));
  if (data.provenance.empty()) flow.Paragraph(QStringLiteral("No provenance was recorded for this run."));
  const std::string date = ProvenanceValue(data, "date");
  if (!date.empty()) flow.Pair(QStringLiteral("Computed"), Q(date));
  if (!data.provenance.empty()) {
    QString by = Q(data.provenance.front());
    const std::string user = ProvenanceValue(data, "user");
    const std::string host = ProvenanceValue(data, "host");
    if (!user.empty()) by += QStringLiteral(", user ") + Q(user);
    if (!host.empty()) by += QStringLiteral(" on ") + Q(host);
    flow.Pair(QStringLiteral("Program"), by);
  }
  for (const std::string& line : data.provenance) {
    const auto file = ParseFileLine(line);
    if (!file) continue;
    QString label, what;
    if (file->role == "table shipped" || file->role == "table laboratory") {
      const std::string base = BaseName(file->path);
      const QString trisomy = base.size() > 3 && base[0] == 'T' ? Q(base.substr(0, 3)) + ' ' : QString();
      label = trisomy + QStringLiteral("table");
      what = file->role == "table shipped" ? Q(base) + QStringLiteral(" (shipped)")
                                           : QStringLiteral("laboratory table ") + Q(base);
    } else {
      label = file->role == "input"     ? QStringLiteral("Input file")
              : file->role == "samples"  ? QStringLiteral("Sample sheet")
              : file->role == "settings" ? QStringLiteral("Settings file")
                                         : Q(file->role);
      what = Q(BaseName(file->path));
    }
    flow.Pair(label, what + QStringLiteral("  SHA-256 ") + Q(file->sha256), 90, FontRole::kMono);
  }

  flow.Heading(QStringLiteral("Counts"));
  std::vector<std::pair<QString, QString>> countPairs = {
      {QStringLiteral("Samples"), Count(counts.samples)},
      {QStringLiteral("Lines (sample, trisomy)"), Count(counts.lines)},
      {QStringLiteral("Lines computed"), Count(counts.computed)},
      {QStringLiteral("Lines failed"), Count(counts.failed)},
      {QStringLiteral("Lines flagged"), Count(counts.flagged)},
      {QStringLiteral("Lines highlighted"),
       data.settings.highRiskPercent ? Count(counts.highlighted) : QStringLiteral("none (no review threshold)")},
      {QStringLiteral("Lines discordant"), Count(counts.discordant)}};
  if (!data.controls.empty()) countPairs.emplace_back(QStringLiteral("Controls (not computed)"), Count(data.controls.size()));
  flow.PairColumns(countPairs);

  flow.Heading(QStringLiteral("Settings the run applied"));
  const RunSettings& s = data.settings;
  QString cv;
  for (const auto& [trisomy, text] : s.variationCoefficients) {
    if (!cv.isEmpty()) cv += QStringLiteral(", ");
    cv += Q(trisomy) + ' ' + Q(AtMostDecimals(text, 4)) + QStringLiteral(" %");
  }
  flow.Pair(QStringLiteral("Variation coefficient"),
            cv.isEmpty() ? QStringLiteral("from each input line or the pipeline's file (column cv)")
                         : cv + QStringLiteral("; any other from the input (column cv)"));
  if (s.fetalFraction) {
    const FetalFractionRule& ff = *s.fetalFraction;
    flow.Pair(QStringLiteral("Fetal fraction range"),
              QStringLiteral("from an estimate f: f \u2212 ") + Q(ff.below) +
                  QStringLiteral(" (not below 0) to f + ") + Q(ff.above) +
                  QStringLiteral(" %, unless the sample sheet gives the range"));
    flow.Pair(QStringLiteral("Fetal fraction minimum"),
              Q(ff.minimum) + QStringLiteral(" %: an estimate below it is flagged, and still computed"));
  } else {
    flow.Pair(QStringLiteral("Fetal fraction range"), QStringLiteral("as given on each input line"));
  }
  if (s.highRiskPercent) {
    flow.Pair(QStringLiteral("Review threshold"),
              QStringLiteral("posterior at or above ") + Q(*s.highRiskPercent) +
                  QStringLiteral(" % ([report] high_risk_percent): such lines are highlighted"));
  } else {
    flow.Pair(QStringLiteral("Review threshold"),
              QStringLiteral("none: the settings give no [report] high_risk_percent, so nothing "
                             "is highlighted"));
  }

  flow.Heading(QStringLiteral("Lines to review"));
  if (counts.toReview == 0) {
    flow.Paragraph(s.highRiskPercent ? QStringLiteral("None: no line is highlighted or discordant.")
                                     : QStringLiteral("None discordant; without a review threshold "
                                                      "no line is highlighted."));
  } else {
    // One line per entry in compact type; as many as leave room for the
    // closing note and the signature, the rest on the page after it.
    const double closing = 6 + 11.0 * static_cast<double>(canvas.Wrap(kClosing, FontRole::kSmall, kContentWidth).size()) +
                           (data.signature && !data.signature->sha256.empty() ? 44 : 40);
    const double room = kBodyBottom - flow.y() - 11 - kEntry - closing;
    const std::size_t fit = room > 0 ? static_cast<std::size_t>(room / kEntry) : 0;
    const bool whole = counts.toReview <= fit;
    const std::size_t shown = whole ? counts.toReview : (fit >= 2 ? fit - 2 : 0);
    flow.Paragraph(QStringLiteral("Highlighted and discordant lines, each on a page of its own "
                                  "after the overview."),
                   FontRole::kSmall, 11, 0, {}, kGreyText);
    std::vector<std::size_t> listed, rest;
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
      if (marks[i].any()) (listed.size() < shown ? listed : rest).push_back(i);
    }
    ReviewEntries(flow, canvas, data, columns, marks, listed);
    if (!rest.empty()) {
      flow.Paragraph(Count(rest.size()) + QStringLiteral(" more lines to review do not fit on this page: "
                                                         "they are listed from page 2, \"Lines to review, "
                                                         "continued\"."),
                     FontRole::kSmallBold, 11);
    }
    continued = std::move(rest);
  }
  flow.Space(6);
  flow.Paragraph(kClosing, FontRole::kSmall, 11, 0, {}, kGreyText);
  Signature(flow, data);
  return continued;
}

// The lines to review that the summary's page had no room for.
void ComposeContinued(std::vector<Page>& pages, Canvas& canvas, const RunReportData& data,
                      const Columns& columns, const std::vector<Mark>& marks,
                      const std::vector<std::size_t>& which) {
  if (which.empty()) return;
  Flow flow(pages, canvas);
  flow.Paragraph(QStringLiteral("Lines to review, continued"), FontRole::kTitle, 22);
  flow.Paragraph(QStringLiteral("The lines to review that the summary on page 1 has no room for, in "
                                "table order; each has a page of its own after the overview."),
                 FontRole::kBody, 12, 0, {}, kGreyText);
  ReviewEntries(flow, canvas, data, columns, marks, which);
}

void ComposeDetails(std::vector<Page>& pages, Canvas& canvas, const RunReportData& data,
                    const Columns& columns, const std::vector<Mark>& marks) {
  Flow flow(pages, canvas);
  flow.Paragraph(QStringLiteral("Run details"), FontRole::kTitle, 22);
  flow.Paragraph(QStringLiteral("What the summary and its signature rest on: the controls, the "
                                "messages of the run, its provenance in full, the method and the "
                                "caveats."),
                 FontRole::kBody, 12, 0, {}, kGreyText);

  if (!data.controls.empty()) {
    flow.Heading(QStringLiteral("Controls"));
    flow.Paragraph(QStringLiteral("As the pipeline's file gives them; controls are not computed."),
                   FontRole::kSmall, 11, 0, {}, kGreyText);
    for (const ControlLine& control : data.controls) {
      QString fields;
      for (const auto& [name, value] : control.fields) {
        if (!fields.isEmpty()) fields += QStringLiteral(", ");
        fields += Q(name) + ' ' + (value.empty() ? QStringLiteral("(empty)") : Q(value));
      }
      flow.Hanging(Q(control.sample) + QStringLiteral(" (") + Q(control.type) + QStringLiteral("): ") + fields,
                   FontRole::kBody, 12, 16);
    }
  }

  if (!data.notes.empty()) {
    flow.Heading(QStringLiteral("Messages of the run"));
    for (const std::string& note : data.notes) {
      flow.Paragraph(Q(note), FontRole::kBody, 12, 12, QStringLiteral("\u2022"));
    }
  }

  // The sign-off needs a decision on every failed line too; what was signed
  // shows them, though only highlighted and discordant lines have a page.
  std::vector<QString> decided;
  for (std::size_t i = 0; i < data.rows.size() && !data.reviews.empty(); ++i) {
    if (marks[i].any()) continue;
    const Row row(data.rows[i], columns);
    const LineReview* review = ReviewOf(data, row);
    if (!review) continue;
    QString text = Q(row.sample()) + ' ' + Q(row.chromosome()) + QStringLiteral(" (") + Q(row.status()) +
                   QStringLiteral("): ") + Q(review->decision);
    if (!review->comment.empty()) text += QStringLiteral(". ") + Q(review->comment);
    decided.push_back(text);
  }
  if (!decided.empty()) {
    flow.Heading(QStringLiteral("Decisions on the other lines"));
    for (const QString& text : decided) flow.Hanging(text, FontRole::kBody, 12, 16);
  }

  flow.Heading(QStringLiteral("Provenance"));
  if (data.provenance.empty()) flow.Paragraph(QStringLiteral("No provenance was recorded for this run."));
  for (const std::string& line : data.provenance) flow.Hanging(Q(line), FontRole::kMono, 9.5, 16);

  flow.Heading(QStringLiteral("Method"));
  flow.Paragraph(QStringLiteral(
      "For an unaffected pregnancy the Z score is taken as standard normal. For an affected one it "
      "is normal with unit variance and its mean shifted by s = (FF/2)/CV, FF being the fetal "
      "fraction and CV the variation coefficient, both in percent. As FF is only known to lie "
      "within its range, s is taken as uniform between the shifts s1 and s2 of the range's two "
      "limits, so that the likelihood of the observed Z under trisomy is the mean of the shifted "
      "normal densities, L = (Q(Z \u2212 s2) \u2212 Q(Z \u2212 s1))/(s2 \u2212 s1), Q being the "
      "upper tail of the standard normal (Hart's approximation, Computer Approximations, Wiley "
      "1968, in the form of West, Wilmott Magazine 2005). Bayes' rule with the prior risk p gives "
      "the posterior p\u00b7L/(p\u00b7L + (1 \u2212 p)\u00b7\u03c6(Z)). Every step is computed in "
      "80-bit extended precision; the table and the pictures show the run's output texts. The "
      "post-test risk \"1 in N\" is 100 divided by the posterior shown, rounded to a whole number."));
  flow.Space(4);
  flow.Paragraph(QStringLiteral(
      "The prior risk is typed per sample or looked up, by gestational age and maternal age at the "
      "expected date of delivery with bilinear interpolation, in the run's tables (the table lines "
      "above). The shipped reference tables are built from published figures: trisomy 21 from the "
      "live-birth prevalence by maternal age of Morris, Mutton and Alberman (J Med Screen "
      "2002;9:2-6) and its ratio by gestational age of Snijders, Sundberg, Holzgreve, Henry and "
      "Nicolaides (Ultrasound Obstet Gynecol 1999;13:167-170); trisomy 18 and 13 from a published "
      "clinical table of maternal age-related risk across pregnancy, interpolated between 12, 16 "
      "and 40 weeks, in line with Snijders, Holzgreve, Cuckle and Nicolaides (Prenat Diagn "
      "1994;14:543-552). They are reference tables, not validated clinical data."));
  const bool laboratoryTables =
      std::any_of(data.provenance.begin(), data.provenance.end(),
                  [](const std::string& l) { return l.rfind("table laboratory", 0) == 0; });
  if (laboratoryTables) {
    flow.Space(4);
    flow.Paragraph(QStringLiteral("This run used laboratory tables (the \"table laboratory\" "
                                  "lines above): their source and validation are the "
                                  "laboratory's own."),
                   FontRole::kBold);
  }

  flow.Heading(QStringLiteral("Caveats"));
  const char* caveats[] = {
      "This is a screening result, not a diagnosis.",
      "A high-risk result is confirmed by invasive diagnostic testing (chorionic villus sampling "
      "or amniocentesis) before any decision about the pregnancy.",
      "A low-risk result does not rule out a trisomy.",
      "The probability holds under the model and the inputs above: the fetal fraction within its "
      "range, the laboratory's variation coefficient and the prior risk. Causes of discordant "
      "results such as confined placental mosaicism, a vanished twin, or a maternal chromosomal "
      "change or tumour are not part of the model.",
      "A discordant line (a raised Z score with a posterior below the review threshold) fits "
      "neither hypothesis of the model: it is listed for review whatever its posterior.",
      "Flagged lines (a low fetal fraction, a pipeline QC warning) are computed all the same: "
      "review their flags."};
  for (const char* caveat : caveats) {
    flow.Paragraph(QString::fromUtf8(caveat), FontRole::kBody, 12, 12, QStringLiteral("\u2022"));
  }
}

// ------------------------------------------------------------- the table

// Landscape pages: a 40-character LIMS identifier fits its cell. The
// sample column is as wide as the run's longest sample needs, up to that;
// what it leaves goes to the status and the flags, which wrap.
struct TableColumn {
  const char* title;
  double width;
  bool right;
  bool breakWords;  // only text columns; a number never breaks
};
constexpr double kCellPad = 3;
constexpr double kTableLine = 12.5;
constexpr double kTableTop = kMargin + 36;
constexpr double kTableBottom = kLandscapeHeight - kMargin;
const TableColumn kTable[] = {
    {"sample", 186, false, true},       {"trisomy", 36, false, true},
    {"Z score", 76, true, false},       {"FF range %", 60, false, false},
    {"GA wk", 30, true, false},         {"MA yr", 30, true, false},
    {"prior 1 in N", 62, false, false}, {"posterior %", 50, true, false},
    {"1 in N", 58, true, false},        {"status", 82, false, true},
    {"flags", kLandscapeContent - 670, false, true},
};
constexpr std::size_t kTableColumns = std::size(kTable);
constexpr std::size_t kStatusColumn = 9;
constexpr std::size_t kFlagsColumn = 10;
using ColumnWidths = std::array<double, kTableColumns>;
static_assert(kTableLine * kTableLinesPerPage <= kTableBottom - kTableTop);
// A text column after a right-aligned one keeps clear of its numbers.
double LeftPad(std::size_t column) {
  return column > 0 && kTable[column - 1].right ? 3 * kCellPad : kCellPad;
}

// A highlighted row is bold but for its sample, so that a 40-character
// LIMS identifier keeps to one line.
FontRole CellRole(std::size_t column, FontRole role) { return column == 0 ? FontRole::kTable : role; }

// A row's cells, wrapped.
// How much of the wrapping to do: to lay out (the cells that cannot wrap,
// numbers without a space, are left empty: they take one line), all of it,
// or none (a row that the layout found to take one line).
enum class Wrapping { kLayout, kAll, kNone };

std::array<std::vector<QString>, kTableColumns> TableCells(const Canvas& canvas, const Row& row, FontRole role,
                                                           Wrapping wrapping, const ColumnWidths& widths) {
  QString prior = Q(row.prior());
  if (!row.riskN().empty() && row.riskN() != row.prior()) prior += QStringLiteral(" (used ") + Q(row.riskN()) + ')';
  const bool ages = row.agesUsed();
  const QString texts[kTableColumns] = {Q(row.sample()),
                                        Q(row.chromosome()),
                                        Q(row.z()),
                                        FractionRange(row),
                                        ages ? Q(row.gestAge()) : QString(),
                                        ages ? Q(row.matAge()) : QString(),
                                        prior,
                                        Q(row.posterior()),
                                        row.ok() ? ShortOneInN(row.posterior()).mid(5) : QString(),
                                        Q(row.status()),
                                        Q(row.flags())};
  std::array<std::vector<QString>, kTableColumns> cells;
  for (std::size_t k = 0; k < kTableColumns; ++k) {
    if (wrapping == Wrapping::kNone) {
      cells[k] = {texts[k]};
      continue;
    }
    if (wrapping == Wrapping::kLayout && !kTable[k].breakWords && !texts[k].contains(QLatin1Char(' '))) continue;
    cells[k] = canvas.Wrap(texts[k], CellRole(k, role), widths[k] - LeftPad(k) - kCellPad, kTable[k].breakWords);
  }
  return cells;
}

void TableHeader(Canvas& c, bool first, const QString& thresholdNote, const ColumnWidths& widths) {
  c.Text(kMargin, kMargin + 13,
         first ? QStringLiteral("Results") : QStringLiteral("Results (continued)"), FontRole::kHeading);
  if (!thresholdNote.isEmpty()) {
    c.TextRight(kLandscapeWidth - kMargin, kMargin + 13, thresholdNote, FontRole::kSmall, kGreyText);
  }
  c.Fill(kMargin, kMargin + 20, kLandscapeContent, 14, QColor(225, 225, 225));
  double x = kMargin;
  for (std::size_t k = 0; k < kTableColumns; ++k) {
    const QString title = QString::fromLatin1(kTable[k].title);
    if (kTable[k].right) {
      c.TextRight(x + widths[k] - kCellPad, kMargin + 30, title, FontRole::kTableBold);
    } else {
      c.Text(x + LeftPad(k), kMargin + 30, title, FontRole::kTableBold);
    }
    x += widths[k];
  }
}

// Where each table page starts: a row, and the line within it (only a row
// longer than a page is split).
struct TableStart {
  std::size_t row;
  int line;
};
struct TableLayout {
  std::vector<TableStart> starts;
  std::vector<bool> oneLine;  // per row
  ColumnWidths widths;
};

ColumnWidths WidthsFor(const Canvas& canvas, const RunReportData& data, const Columns& columns) {
  ColumnWidths widths;
  for (std::size_t k = 0; k < kTableColumns; ++k) widths[k] = kTable[k].width;
  const double pads = LeftPad(0) + kCellPad + 1;
  double sample = canvas.Width(QString::fromLatin1(kTable[0].title), FontRole::kTableBold) + pads;
  for (const auto fields : data.rows) {
    if (sample >= kTable[0].width) break;
    sample = std::max(sample, canvas.Width(Q(Row(fields, columns).sample()), FontRole::kTable) + pads);
  }
  sample = std::min(sample, kTable[0].width);
  const double left = kTable[0].width - sample;
  widths[0] = sample;
  // Flags come on computed lines too, and are the longer texts.
  widths[kStatusColumn] += left * 0.45;
  widths[kFlagsColumn] += left * 0.55;
  return widths;
}

// Lays the table out without drawing it: the pages' starts. A row goes
// whole onto a page where it fits.
TableLayout LayOutTable(const Canvas& canvas, const RunReportData& data, const Columns& columns,
                        const std::vector<Mark>& marks) {
  TableLayout layout;
  layout.widths = WidthsFor(canvas, data, columns);
  layout.oneLine.resize(data.rows.size());
  std::vector<TableStart>& starts = layout.starts;
  starts = {{0, 0}};
  int used = 0;
  for (std::size_t i = 0; i < data.rows.size(); ++i) {
    const Row row(data.rows[i], columns);
    const auto cells =
        TableCells(canvas, row, marks[i].any() ? FontRole::kTableBold : FontRole::kTable, Wrapping::kLayout,
                   layout.widths);
    int lines = 1;
    for (const auto& cell : cells) lines = std::max(lines, static_cast<int>(cell.size()));
    layout.oneLine[i] = lines == 1;
    if (used + lines > kTableLinesPerPage && used > 0 && lines <= kTableLinesPerPage) {
      starts.push_back({i, 0});
      used = 0;
    }
    int done = 0;
    while (lines - done > kTableLinesPerPage - used) {
      done += kTableLinesPerPage - used;
      starts.push_back({i, done});
      used = 0;
    }
    used += lines - done;
  }
  return layout;
}

QString TableNote(const RunReportData& data) {
  QString note = data.settings.highRiskPercent
                     ? QStringLiteral("orange: posterior at or above ") + Q(*data.settings.highRiskPercent) + " %"
                     : QStringLiteral("no review threshold: nothing highlighted");
  return note + QStringLiteral("; violet: discordant; GA, MA: gestational and maternal age of the prior's lookup");
}

// Draws table page p of the layout.
void DrawTablePage(Canvas& canvas, const RunReportData& data, const Columns& columns,
                   const std::vector<Mark>& marks, const TableLayout& layout, std::size_t p) {
  const std::vector<TableStart>& starts = layout.starts;
  const ColumnWidths& widths = layout.widths;
  // A cell's text keeps within its row, clear of the next row's stripe and
  // of the rule under its own.
  canvas.SetTextsOverShapes(true);
  struct Apart {
    Canvas& c;
    ~Apart() { c.SetTextsOverShapes(false); }
  } apart{canvas};
  TableHeader(canvas, p == 0, TableNote(data), widths);
  if (data.rows.empty()) {
    canvas.Text(kMargin + kCellPad, kTableTop + 9, QStringLiteral("The run has no output lines."), FontRole::kTable);
    return;
  }
  const std::size_t endRow = p + 1 < starts.size() ? starts[p + 1].row : data.rows.size();
  const int endLine = p + 1 < starts.size() ? starts[p + 1].line : 0;
  int used = 0;
  for (std::size_t i = starts[p].row; i <= endRow && i < data.rows.size(); ++i) {
    if (i == endRow && endLine == 0) break;
    const Row row(data.rows[i], columns);
    const Mark mark = marks[i];
    const FontRole role = mark.any() ? FontRole::kTableBold : FontRole::kTable;
    const auto cells =
        TableCells(canvas, row, role, layout.oneLine[i] ? Wrapping::kNone : Wrapping::kAll, widths);
    int lines = 1;
    for (const auto& cell : cells) lines = std::max(lines, static_cast<int>(cell.size()));
    const int from = i == starts[p].row ? starts[p].line : 0;
    const int to = i == endRow ? endLine : lines;
    const int here = to - from;
    const double top = kTableTop + used * kTableLine;
    const QColor background = mark.highlighted ? kHighlight
                              : mark.discordant ? kDiscordant
                              : (i % 2 == 1 ? kStripe : QColor(Qt::white));
    if (background != QColor(Qt::white)) canvas.Fill(kMargin, top, kLandscapeContent, here * kTableLine, background);
    double x = kMargin;
    for (std::size_t k = 0; k < kTableColumns; ++k) {
      const QColor colour = !row.ok() && k == kStatusColumn ? kFailedText : QColor(Qt::black);
      for (int l = from; l < to && l < static_cast<int>(cells[k].size()); ++l) {
        const double baseline = top + (l - from + 1) * kTableLine - 3.8;
        if (kTable[k].right) {
          canvas.TextRight(x + widths[k] - kCellPad, baseline, cells[k][l], CellRole(k, role), colour);
        } else {
          canvas.Text(x + LeftPad(k), baseline, cells[k][l], CellRole(k, role), colour);
        }
      }
      x += widths[k];
    }
    canvas.Line(kMargin, top + here * kTableLine, kMargin + kLandscapeContent, top + here * kTableLine,
                QColor(215, 215, 215), 0.3);
    used += here;
  }
}

// ------------------------------------------------------------ the overview

void ComposeOverview(std::vector<Page>& pages, const RunReportData& data, const Columns& columns,
                     const std::vector<Mark>& marks) {
  // The place of each sample in the run, by its first line.
  std::unordered_map<std::string_view, int> place;
  for (const auto fields : data.rows) {
    const Row row(fields, columns);
    place.emplace(row.sample(), static_cast<int>(place.size()));
  }
  const int count = static_cast<int>(place.size());

  // Strips: T21, T18, T13, then any other chromosome text in order.
  std::vector<std::string> groups = {"T21", "T18", "T13"};
  for (const auto fields : data.rows) {
    const std::string_view chromosome = fields.Field(columns.chromosome);
    if (std::find(groups.begin(), groups.end(), chromosome) == groups.end()) groups.emplace_back(chromosome);
  }
  struct Strip {
    QString title;
    std::vector<StripPoint> points;
    int notShown = 0;
    int hollow = 0;
  };
  std::vector<Strip> strips;
  for (const std::string& group : groups) {
    Strip strip;
    bool any = false;
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
      const Row row(data.rows[i], columns);
      if (row.chromosome() != group) continue;
      any = true;
      const auto z = PlotValue(row.z());
      if (!z) {
        ++strip.notShown;
        continue;
      }
      StripPoint point{static_cast<double>(place[row.sample()]), *z, std::string(row.posterior()),
                       marks[i].any(), marks[i].any() ? Q(row.sample()) : QString()};
      if (!row.ok()) {
        point.failed = true;
        point.highlighted = false;
        ++strip.hollow;
      }
      strip.points.push_back(std::move(point));
    }
    if (!any) continue;
    strip.title = group.empty() ? QStringLiteral("Typed prior, no trisomy named")
                                : QStringLiteral("Trisomy ") + Q(std::string_view(group).substr(group[0] == 'T' ? 1 : 0));
    strips.push_back(std::move(strip));
  }

  // The estimate a range was made from, where the settings' rule made it.
  std::optional<double> below, above;
  if (data.settings.fetalFraction) {
    below = PlotValue(data.settings.fetalFraction->below);
    above = PlotValue(data.settings.fetalFraction->above);
  }
  std::vector<FractionBar> bars;
  std::unordered_set<std::string_view> barDone;
  for (const auto fields : data.rows) {
    const Row row(fields, columns);
    if (barDone.count(row.sample())) continue;
    const auto lo = PlotValue(row.ffLower());
    const auto hi = PlotValue(row.ffUpper());
    if (!lo || !hi) continue;
    barDone.insert(row.sample());
    FractionBar bar{static_cast<double>(place[row.sample()]), *lo, *hi, std::nullopt};
    if (below && above) {
      const double estimate = *hi - *above;
      if (std::fabs(std::max(0.0, estimate - *below) - *lo) < 1e-9) bar.estimate = estimate;
    }
    bars.push_back(bar);
  }
  std::optional<double> minimum;
  QString minimumText;
  if (data.settings.fetalFraction) {
    minimum = PlotValue(data.settings.fetalFraction->minimum);
    minimumText = Q(data.settings.fetalFraction->minimum);
  }
  const QString highlightKey = QStringLiteral("ringed: to review");
  const int samplesShown = count;

  pages.emplace_back();
  pages.back().paintings.push_back([strips, bars, minimum, minimumText, highlightKey, samplesShown](Canvas& c) {
    c.Text(kMargin, kMargin + 13, QStringLiteral("Run overview"), FontRole::kHeading);
    c.Text(kMargin, kMargin + 28,
           QStringLiteral("Each point is one line of the table: its Z score, at its sample's place "
                          "in the run (") + Count(static_cast<std::size_t>(samplesShown)) +
               QStringLiteral(" samples, marked on the axis); hollow red: a failed line."),
           FontRole::kSmall, kGreyText);
    DrawPosteriorKey(c, kMargin, kMargin + 42, highlightKey);

    const double top = kMargin + 62;
    const double fractionHeight = 120;
    const double stripsBottom = kBodyBottom - fractionHeight - 48;
    if (strips.empty()) {
      c.Text(kMargin, top + 12, QStringLiteral("The run has no output lines: nothing to plot."),
             FontRole::kBody);
    } else {
      const double each = (stripsBottom - top) / static_cast<double>(strips.size());
      double y = top;
      for (const Strip& strip : strips) {
        const double plotTop = y + 18;
        const double plotHeight = each - 18 - 22;
        const int unlabelled = DrawZStrip(c, kMargin, plotTop, kContentWidth, plotHeight,
                                          strip.title, strip.points, samplesShown, kMaxLabelsPerStrip);
        QString note;
        if (strip.points.size() == static_cast<std::size_t>(strip.hollow)) {
          note = QStringLiteral("No line of this trisomy was computed. ");
        }
        if (unlabelled > 0) {
          note += (unlabelled == 1 ? QStringLiteral("1 ringed point")
                                   : Count(static_cast<std::size_t>(unlabelled)) +
                                         QStringLiteral(" ringed points")) +
                  QStringLiteral(" not named here (at most ") +
                  Count(kMaxLabelsPerStrip) + QStringLiteral(" a strip, where they do not overlap); "
                                                             "every one is in the table. ");
        }
        if (strip.notShown > 0) {
          note += strip.notShown == 1
                      ? QStringLiteral("1 line without a Z score is not shown.")
                      : Count(static_cast<std::size_t>(strip.notShown)) +
                            QStringLiteral(" lines without a Z score are not shown.");
        }
        c.Text(kMargin + 34, plotTop + plotHeight + 12, note, FontRole::kSmall, kGreyText);
        y += each;
      }
    }
    const double fy = stripsBottom + 30;
    c.Text(kMargin, fy - 8, QStringLiteral("Fetal fraction of each sample"), FontRole::kBold);
    DrawFetalFractions(c, kMargin, fy, kContentWidth, fractionHeight, bars, samplesShown, minimum,
                       minimumText);
    c.Text(kMargin + 34, fy + fractionHeight + 10,
           minimum ? QStringLiteral("Points: the estimate (where the range was made from one), held "
                                    "against the minimum; bars: the range computed on.")
                   : QStringLiteral("Bars: the range given to the computation; the settings set no minimum."),
           FontRole::kSmall, kGreyText);
  });
}

// ------------------------------------------------------------ sample pages

void ComposeSamplePage(std::vector<Page>& pages, Canvas& canvas, const RunReportData& data,
                       const Row& row, const Mark& mark) {
  Flow flow(pages, canvas);
  const QString trisomy = TrisomyName(row.chromosome());
  flow.Paragraph(QStringLiteral("Sample ") + Q(row.sample()), FontRole::kTitle, 22);
  QString why;
  if (mark.highlighted) {
    why = QStringLiteral("highlighted: posterior at or above ") + Q(*data.settings.highRiskPercent) +
          QStringLiteral(" %");
  }
  if (mark.discordant) {
    if (!why.isEmpty()) why += QStringLiteral("; ");
    why += Q(DiscordantFlag(row.flags()));
  }
  flow.Paragraph((row.chromosome().empty() ? QStringLiteral("Typed prior")
                                           : trisomy.left(1).toUpper() + trisomy.mid(1)) +
                     QStringLiteral(" \u00b7 ") + why,
                 FontRole::kBody, 12, 0, {}, kGreyText);
  flow.Space(8);

  if (!row.patient().empty()) flow.Pair(QStringLiteral("Patient"), Q(row.patient()));
  if (!row.specimen().empty()) flow.Pair(QStringLiteral("Specimen"), Q(row.specimen()));
  if (!row.call().empty()) flow.Pair(QStringLiteral("Pipeline's call"), Q(row.call()));
  QString prior = QStringLiteral("1 in ") + Q(row.prior());
  if (!row.table().empty()) prior += QStringLiteral(" (") + Q(row.table()) + ')';
  flow.Pair(QStringLiteral("Observed Z score"), Q(row.z()));
  flow.Pair(QStringLiteral("Fetal fraction range"), Q(row.ffLower()) + QStringLiteral(" to ") +
                                                        Q(row.ffUpper()) + QStringLiteral(" %"));
  flow.Pair(QStringLiteral("Variation coefficient"), Q(AtMostDecimals(row.cv(), 4)) + QStringLiteral(" %"));
  flow.Pair(QStringLiteral("Shift range s1 to s2"),
            Q(Trim(row.lower())) + QStringLiteral(" to ") + Q(Trim(row.upper())));
  if (row.agesUsed()) {
    flow.Pair(QStringLiteral("Ages of the prior"), QStringLiteral("gestational ") + Q(row.gestAge()) +
                                                       QStringLiteral(" weeks, maternal ") +
                                                       Q(row.matAge()) + QStringLiteral(" years"));
  }
  flow.Pair(QStringLiteral("Prior risk"), prior);
  flow.Pair(QStringLiteral("Risk used"),
            QStringLiteral("1 in ") + Q(row.riskN()) + QStringLiteral(" (") + Q(row.riskP()) +
                QStringLiteral(" %)"));
  flow.Pair(QStringLiteral("Posterior probability"),
            Q(row.posterior()) + QStringLiteral(" % (") + Q(OneInN(row.posterior())) + ')');
  flow.Pair(QStringLiteral("Flags"), row.flags().empty() ? QStringLiteral("none") : Q(row.flags()));
  flow.Space(8);
  flow.Paragraph(QStringLiteral("The risk of ") + trisomy + QStringLiteral(" was 1 in ") + Q(row.riskN()) +
                     QStringLiteral(" (") + Q(row.riskP()) +
                     QStringLiteral(" %) before the test and is ") + Q(row.posterior()) +
                     QStringLiteral(" % (") + Q(OneInN(row.posterior())) +
                     QStringLiteral(") after it, given the observed Z score of ") + Q(row.z()) +
                     QStringLiteral(" and a fetal fraction of ") + Q(row.ffLower()) +
                     QStringLiteral(" to ") + Q(row.ffUpper()) + QStringLiteral(" %."),
                 FontRole::kBold, 13);
  flow.Space(10);

  constexpr double kCommentHeight = 74;
  const auto s1 = PlotValue(row.lower());
  const auto s2 = PlotValue(row.upper());
  const auto z = PlotValue(row.z());
  const double top = flow.y();
  const double bottom = kBodyBottom - 58 - kCommentHeight - 26;
  if (s1 && s2 && z && bottom - top > 180) {
    const QString zText = Q(row.z());
    const QString interval = QStringLiteral("[") + Q(Trim(row.lower())) + QStringLiteral(", ") +
                             Q(Trim(row.upper())) + QStringLiteral("]");
    const double s1v = *s1, s2v = *s2, zv = *z;
    flow.Add([=](Canvas& c) {
      c.Text(kMargin, top + 10, QStringLiteral("Density of the Z score"), FontRole::kBold);
      c.Line(kMargin + 2, top + 22, kMargin + 18, top + 22, QColor(40, 90, 160), 1.4);
      c.Text(kMargin + 22, top + 25, QStringLiteral("unaffected: standard normal"), FontRole::kSmall);
      const double x2 = kMargin + 190;
      c.Line(x2, top + 22, x2 + 16, top + 22, QColor(190, 50, 40), 1.4);
      c.Text(x2 + 20, top + 25,
             QStringLiteral("affected, as the model sees it: normal shifted uniformly over ") + interval,
             FontRole::kSmall);
      DrawDensities(c, kMargin, top + 40, kContentWidth, bottom - top - 40 + kDensityAxisBelow, s1v, s2v, zv,
                    zText);
      c.Text(kMargin, bottom + 36,
             QStringLiteral("The curves picture the model, from s1 and s2 as the results record "
                            "gives them (two decimals); the numbers above are the run's results."),
             FontRole::kSmall, kGreyText);
    });
  }
  // The reviewer's comment: blank to write in, or the review's own.
  const double boxTop = kBodyBottom - 18 - kCommentHeight;
  QString comment;
  if (const LineReview* review = ReviewOf(data, row)) {
    comment = QStringLiteral("Decision: ") + Q(review->decision);
    if (!review->comment.empty()) comment += QStringLiteral(". ") + Q(review->comment);
  }
  const std::vector<QString> commentLines = comment.isEmpty()
      ? std::vector<QString>{} : canvas.Wrap(comment, FontRole::kBody, kContentWidth - 12);
  flow.Add([boxTop, commentLines](Canvas& c) {
    c.Text(kMargin, boxTop - 4, QStringLiteral("Comment"), FontRole::kBold);
    c.Frame(kMargin, boxTop, kContentWidth, kCommentHeight, QColor(120, 120, 120), 0.6);
    for (std::size_t l = 0; l < commentLines.size() && l < 5; ++l) {
      c.Text(kMargin + 6, boxTop + 14 + 12.0 * static_cast<double>(l), commentLines[l], FontRole::kBody);
    }
  });
  const double noteY = kBodyBottom - 4;
  flow.Add([noteY](Canvas& c) {
    c.Text(kMargin, noteY,
           QStringLiteral("A screening result, not a diagnosis: a high-risk result is confirmed by "
                          "invasive diagnostic testing."),
           FontRole::kSmall, kGreyText);
  });
}

// --------------------------------------------------------------- the file

// The PDF's bytes on their way out: passed on as they come, except that the
// creation date, which QPdfWriter takes from the clock, is replaced by one
// of the same length (the cross-reference offsets stay right). The writer
// puts it near the start; the bytes before it wait for it.
class PdfSink final : public QIODevice {
 public:
  PdfSink(std::function<void(std::string_view)> out, std::int64_t unixSeconds)
      : out_(std::move(out)), date_(DateText(unixSeconds)) {
    open(QIODevice::WriteOnly);
  }
  // Passes on what still waits; rethrows a failure of out.
  void Finish() {
    if (!failure_ && !pending_.empty()) Pass(pending_);
    pending_.clear();
    if (failure_) std::rethrow_exception(failure_);
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (failure_) return -1;
    const std::string_view bytes(data, static_cast<std::size_t>(size));
    if (dated_) {
      Pass(bytes);
    } else {
      pending_.append(bytes);
      Date();
    }
    return failure_ ? -1 : size;
  }

 private:
  static std::string DateText(std::int64_t unixSeconds) {
    // The proleptic Gregorian calendar of std::chrono, the same on every
    // system (CreationTime keeps the seconds within years 1970 to 9999).
    using namespace std::chrono;
    const sys_seconds time{seconds{unixSeconds}};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{time - day};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02u%02d%02d%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return stamp;
  }
  void Date() {
    static constexpr std::string_view kKey = "/CreationDate (D:";
    const std::size_t at = pending_.find(kKey);
    const std::size_t start = at == std::string::npos ? at : at + kKey.size();
    const std::size_t end = at == std::string::npos ? at : pending_.find(')', start);
    if (end == std::string::npos) {
      // Not there yet; a writer that leaves it out has it nowhere.
      if (pending_.size() > (1 << 20)) {
        dated_ = true;
        Pass(pending_);
        pending_.clear();
      }
      return;
    }
    const std::size_t length = end - start;
    if (!date_.empty() && (length == 15 || length == 21)) {
      pending_.replace(start, length, date_ + (length == 15 ? "Z" : "+00'00'"));
    }
    dated_ = true;
    Pass(pending_);
    pending_.clear();
  }
  void Pass(std::string_view bytes) {
    try {
      out_(bytes);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  std::function<void(std::string_view)> out_;
  std::string date_;
  std::string pending_;
  bool dated_ = false;
  std::exception_ptr failure_;
};

// Qt needs a GUI application for its fonts. Without one, the report runs
// its own for the call, on the offscreen platform, whatever the display.
class GuiForCall {
 public:
  GuiForCall() {
    if (QCoreApplication::instance() != nullptr) {
      if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        throw std::logic_error("the report needs a QGuiApplication, not a QCoreApplication");
      }
    } else {
      own_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    RegisterReportFonts();
  }

 private:
  // Qt keeps argc and argv, and takes out the options it reads: fresh ones
  // for each application.
  char name_[12] = "nipt_report";
  char option_[10] = "-platform";
  char platform_[10] = "offscreen";
  char* argv_[4] = {name_, option_, platform_, nullptr};
  int argc_ = 3;
  std::unique_ptr<QGuiApplication> own_;
};

// Qt's warnings while the report is drawn (the offscreen platform's remarks
// about the environment) are kept from standard error; its critical
// messages fail the report.
class QtMessagesForCall {
 public:
  QtMessagesForCall() {
    critical_.clear();
    previous_ = qInstallMessageHandler(&Handle);
  }
  ~QtMessagesForCall() { qInstallMessageHandler(previous_); }
  static const std::string& Critical() { return critical_; }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
      if (!critical_.empty()) critical_ += "; ";
      critical_ += message.toStdString();
    }
  }
  static inline std::string critical_;
  QtMessageHandler previous_ = nullptr;
};

QPageLayout Layout(bool landscape) {
  return QPageLayout(QPageSize(QPageSize::A4), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0));
}

// Draws the whole report into out, page by page.
void Render(const RunReportData& data, const std::function<void(std::string_view)>& out) {
  const Columns columns = CheckData(data);
  const std::vector<Mark> marks = Marks(data, columns);
  const RunCounts counts = CountRows(data);

  // QPdfWriter writes its fonts in the order of a QHash, which by default
  // is seeded at random in each process; the same report must have the
  // same bytes. Only hashes made from now on take the fixed seed.
  QHashSeed::setDeterministicGlobalSeed();
  QtMessagesForCall messages;
  GuiForCall gui;
  PdfSink sink(out, data.createdUnixSeconds);
  {
    QPdfWriter writer(&sink);
    writer.setPageLayout(Layout(false));
    writer.setResolution(1200);
    writer.setTitle(QStringLiteral("NIPT run report"));
    writer.setCreator(QStringLiteral("nipt_report"));
    QPainter painter;
    if (!painter.begin(&writer)) throw std::runtime_error("Qt could not start the PDF");
    painter.setRenderHint(QPainter::Antialiasing);
    Canvas canvas(painter, writer.resolution() / 72.0);
    // Another font would still give a PDF, but one whose glyphs and line
    // breaks depend on the machine.
    if (const QString missing = canvas.MissingFamily(); !missing.isEmpty()) {
      throw std::runtime_error("the report needs the font '" + missing.toStdString() + "' (" +
                               ReportFontsSource() + ")");
    }

    // Every page but the table's is composed first (they are few); the
    // table is laid out, then drawn a page at a time, so that the document
    // is never held whole.
    std::vector<Page> front;
    const std::vector<std::size_t> continued = ComposeSummary(front, canvas, data, columns, marks, counts);
    ComposeContinued(front, canvas, data, columns, marks, continued);
    ComposeDetails(front, canvas, data, columns, marks);
    const TableLayout table = LayOutTable(canvas, data, columns, marks);
    std::vector<Page> back;
    ComposeOverview(back, data, columns, marks);
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
      if (marks[i].any()) ComposeSamplePage(back, canvas, data, Row(data.rows[i], columns), marks[i]);
    }

    QString footer = QStringLiteral("NIPT run report");
    if (!data.runName.empty()) footer += QStringLiteral(" \u00b7 run ") + Q(data.runName);
    const std::string date = ProvenanceValue(data, "date");
    if (!date.empty()) footer += QStringLiteral(" \u00b7 computed ") + Q(date);
    const std::size_t total = front.size() + table.starts.size() + back.size();
    const QString of = QStringLiteral(" of ") + Count(total);
    std::size_t number = 0;
    auto page = [&](bool landscape, const std::function<void()>& draw) {
      if (number > 0) {
        writer.setPageLayout(Layout(landscape));
        if (!writer.newPage()) throw std::runtime_error("Qt could not start a new PDF page");
      }
      ++number;
      draw();
      const double width = landscape ? kLandscapeWidth : kPageWidth;
      const double footerTop = (landscape ? kLandscapeHeight : kPageHeight) - kMargin + kFooterGap;
      canvas.Line(kMargin, footerTop - 9, width - kMargin, footerTop - 9, QColor(190, 190, 190), 0.4);
      canvas.Text(kMargin, footerTop, footer, FontRole::kSmall, QColor(90, 90, 90));
      canvas.TextRight(width - kMargin, footerTop, QStringLiteral("page ") + Count(number) + of,
                       FontRole::kSmall, QColor(90, 90, 90));
      canvas.Flush();
    };
    auto composed = [&](std::vector<Page>& pages) {
      for (Page& p : pages) {
        page(p.landscape, [&] {
          for (const Painting& painting : p.paintings) painting(canvas);
        });
        p.paintings.clear();
      }
    };
    composed(front);
    for (std::size_t p = 0; p < table.starts.size(); ++p) {
      page(true, [&] { DrawTablePage(canvas, data, columns, marks, table, p); });
    }
    composed(back);
    if (!painter.end()) throw std::runtime_error("Qt could not finish the PDF");
  }
  sink.Finish();
  if (!QtMessagesForCall::Critical().empty()) {
    throw std::runtime_error("Qt failed while drawing the report: " + QtMessagesForCall::Critical());
  }
}

}  // namespace

std::string_view ReportRows::Row::Field(std::size_t k) const {
  const std::size_t at = first_ + k;
  const std::size_t begin = at == 0 ? 0 : rows_->fieldEnd_[at - 1];
  return std::string_view(rows_->text_).substr(begin, rows_->fieldEnd_[at] - begin);
}

void ReportRows::push_back(const std::vector<std::string>& fields) {
  rowStart_.push_back(fieldEnd_.size());
  for (const std::string& field : fields) {
    text_ += field;
    fieldEnd_.push_back(text_.size());
  }
}

void ReportRows::AddLine(std::string_view line) {
  rowStart_.push_back(fieldEnd_.size());
  for (;;) {
    const std::size_t tab = line.find('\t');
    text_ += line.substr(0, tab);
    fieldEnd_.push_back(text_.size());
    if (tab == std::string_view::npos) return;
    line.remove_prefix(tab + 1);
  }
}

ReportRows::Row ReportRows::operator[](std::size_t i) const {
  const std::size_t first = rowStart_[i];
  const std::size_t next = i + 1 < rowStart_.size() ? rowStart_[i + 1] : fieldEnd_.size();
  return Row(*this, first, next - first);
}

std::int64_t CreationTime() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr) return static_cast<std::int64_t>(std::time(nullptr));
  const std::string_view text(epoch);
  // Up to the end of year 9999, which the PDF's date can hold.
  constexpr std::int64_t kLast = 253402300799;
  std::int64_t value = 0;
  bool ok = !text.empty() && text.size() <= 12;
  for (const char c : text) {
    if (c < '0' || c > '9') ok = false;
    if (ok) value = value * 10 + (c - '0');
  }
  if (!ok || value > kLast) {
    throw std::invalid_argument("SOURCE_DATE_EPOCH '" + std::string(text.substr(0, 200)) +
                                "' is not a number of seconds since 1970");
  }
  return value;
}

RunCounts CountRows(const RunReportData& data) {
  const Columns columns = CheckData(data);
  const std::vector<Mark> marks = Marks(data, columns);
  RunCounts counts;
  std::unordered_set<std::string_view> samples;
  for (std::size_t i = 0; i < data.rows.size(); ++i) {
    const Row row(data.rows[i], columns);
    samples.insert(row.sample());
    ++counts.lines;
    if (row.ok()) ++counts.computed; else ++counts.failed;
    if (!row.flags().empty()) ++counts.flagged;
    if (marks[i].highlighted) ++counts.highlighted;
    if (marks[i].discordant) ++counts.discordant;
    if (marks[i].any()) ++counts.toReview;
  }
  counts.samples = samples.size();
  return counts;
}

std::string RenderRunReport(const RunReportData& data) {
  std::string pdf;
  Render(data, [&pdf](std::string_view bytes) { pdf.append(bytes); });
  return pdf;
}

std::unique_ptr<io::OutputFile> WriteRunReportUncommitted(const RunReportData& data,
                                                          const std::string& pdfPath) {
  CheckData(data);  // before any file is made
  auto file = std::make_unique<io::OutputFile>(pdfPath, std::span<const io::FileIdentity>{}, "report",
                                               io::Destination::FileOnly);
  Render(data, [&file](std::string_view bytes) { file->Write(bytes); });
  file->Complete();
  return file;
}

void WriteRunReport(const RunReportData& data, const std::string& pdfPath) {
  WriteRunReportUncommitted(data, pdfPath)->Commit();
}

}  // namespace nipt::report
