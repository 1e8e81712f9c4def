#include "app/review_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "report/canvas.h"
#include "report/pictures.h"

namespace nipt::app {
namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QTableWidget* Table(const QStringList& header, QWidget* parent) {
  auto* t = new QTableWidget(0, static_cast<int>(header.size()), parent);
  t->setHorizontalHeaderLabels(header);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->verticalHeader()->setVisible(false);
  t->horizontalHeader()->setStretchLastSection(true);
  t->setTabKeyNavigation(false);  // Tab moves on to the next control
  return t;
}

void Set(QTableWidget* t, int row, int column, const QString& text, const QColor& background = QColor()) {
  auto* item = new QTableWidgetItem(text);
  if (background.isValid()) item->setBackground(background);
  t->setItem(row, column, item);
}

QString MarksText(const archive::LineMarks& m) {
  QStringList words;
  if (m.highlighted) words << QStringLiteral("highlighted");
  if (m.discordant) words << QStringLiteral("discordant");
  if (m.failed) words << QStringLiteral("failed");
  if (m.flagged && !m.discordant) words << QStringLiteral("flagged");
  return words.join(QLatin1Char(','));
}

}  // namespace

ReviewWindow::ReviewWindow(archive::Archive archive, QWidget* parent)
    : QMainWindow(parent), archive_(std::move(archive)) {
  setWindowTitle(QStringLiteral("NiptReview - ") + Q(archive_.connection().name()));
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* split = new QSplitter(Qt::Horizontal, central);

  auto* left = new QWidget(split);
  auto* leftLayout = new QVBoxLayout(left);
  auto* runsLabel = new QLabel(QStringLiteral("R&uns"), left);
  runs_ = Table({"run", "date", "name", "lines", "highlighted", "discordant", "failed", "state"}, left);
  runsLabel->setBuddy(runs_);
  leftLayout->addWidget(runsLabel);
  leftLayout->addWidget(runs_);
  auto* auditLabel = new QLabel(QStringLiteral("Audi&t trail"), left);
  audit_ = Table({"entry", "time", "user", "action", "what", "change"}, left);
  auditLabel->setBuddy(audit_);
  leftLayout->addWidget(auditLabel);
  leftLayout->addWidget(audit_);

  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  state_ = new QLabel(right);
  state_->setObjectName(QStringLiteral("state"));
  state_->setWordWrap(true);
  rightLayout->addWidget(state_);
  auto* linesRow = new QHBoxLayout();
  auto* linesLabel = new QLabel(QStringLiteral("&Lines"), right);
  all_ = new QCheckBox(QStringLiteral("Show &every line"), right);
  linesRow->addWidget(linesLabel);
  linesRow->addStretch();
  linesRow->addWidget(all_);
  rightLayout->addLayout(linesRow);
  lineTable_ = Table({"line", "sample", "trisomy", "z_score", "posterior_p", "status", "marks", "decision",
                      "comment", "decided by", "flags"},
                     right);
  linesLabel->setBuddy(lineTable_);
  rightLayout->addWidget(lineTable_, 2);
  picture_ = new QLabel(right);
  picture_->setMinimumHeight(220);
  picture_->setAlignment(Qt::AlignCenter);
  rightLayout->addWidget(picture_, 1);

  auto* box = new QGroupBox(QStringLiteral("Decision on the selected line"), right);
  auto* form = new QFormLayout(box);
  decision_ = new QComboBox(box);
  for (std::string_view d : archive::kDecisions) decision_->addItem(Q(d));
  // No decision is offered ahead: a default would be recorded by a reviewer who only presses Record.
  decision_->setPlaceholderText(QStringLiteral("choose a decision"));
  decision_->setCurrentIndex(-1);
  comment_ = new QLineEdit(box);
  amend_ = new QLineEdit(box);
  amend_->setPlaceholderText(QStringLiteral("needed only to change a signed run"));
  form->addRow(QStringLiteral("&Decision"), decision_);
  form->addRow(QStringLiteral("&Comment"), comment_);
  form->addRow(QStringLiteral("&Amendment reason"), amend_);
  auto* buttons = new QHBoxLayout();
  decide_ = new QPushButton(QStringLiteral("&Record decision"), box);
  sign_ = new QPushButton(QStringLiteral("S&ign run"), box);
  buttons->addWidget(decide_);
  buttons->addStretch();
  buttons->addWidget(sign_);
  form->addRow(buttons);
  rightLayout->addWidget(box);
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(1, 2);
  layout->addWidget(split);
  setCentralWidget(central);

  auto* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* reload = file->addAction(QStringLiteral("Show again"));
  reload->setShortcut(QKeySequence::Refresh);
  connect(reload, &QAction::triggered, this, [this] { LoadRuns(); });
  QAction* quit = file->addAction(QStringLiteral("&Quit"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, &QWidget::close);
  QAction* decideKey = new QAction(this);
  decideKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
  connect(decideKey, &QAction::triggered, this, [this] { Decide(); });
  addAction(decideKey);

  connect(runs_, &QTableWidget::itemSelectionChanged, this, [this] { ShowRun(); });
  connect(lineTable_, &QTableWidget::itemSelectionChanged, this, [this] { ShowLine(); });
  connect(all_, &QCheckBox::toggled, this, [this] { ShowRun(); });
  connect(decide_, &QPushButton::clicked, this, [this] { Decide(); });
  connect(sign_, &QPushButton::clicked, this, [this] { Sign(); });
  setTabOrder(runs_, all_);
  setTabOrder(all_, lineTable_);
  setTabOrder(lineTable_, decision_);
  setTabOrder(decision_, comment_);
  setTabOrder(comment_, amend_);
  setTabOrder(amend_, decide_);
  setTabOrder(decide_, sign_);
  setTabOrder(sign_, audit_);
  resize(1400, 900);
  LoadRuns();
  runs_->setFocus();
}

bool ReviewWindow::Attempt(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const archive::UndecidedError& e) {
    QStringList lines;
    for (const archive::Line& line : e.lines()) {
      lines << QStringLiteral("line %1: %2 %3").arg(line.number).arg(Q(line.sample), Q(line.trisomy));
    }
    QMessageBox::warning(this, QStringLiteral("NiptReview: not signed"),
                         Q(e.what()) + QStringLiteral(":\n") + lines.join(QLatin1Char('\n')));
  } catch (const archive::RefusedError& e) {
    QMessageBox::warning(this, QStringLiteral("NiptReview: refused"), Q(e.what()));
  } catch (const std::exception& e) {
    QMessageBox::critical(this, QStringLiteral("NiptReview: error"), Q(e.what()));
  }
  return false;
}

void ReviewWindow::LoadRuns() {
  const std::int64_t keep = run_;
  std::vector<archive::RunSummary> runs;
  if (!Attempt([&] { runs = archive_.Runs(); })) return;
  const QSignalBlocker block(runs_);
  runs_->setRowCount(static_cast<int>(runs.size()));
  int select = runs.empty() ? -1 : 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& r = runs[i];
    const int row = static_cast<int>(i);
    Set(runs_, row, 0, QString::number(r.id));
    Set(runs_, row, 1, Q(r.created));
    Set(runs_, row, 2, Q(r.name));
    Set(runs_, row, 3, QString::number(r.lines));
    Set(runs_, row, 4, QString::number(r.highlighted));
    Set(runs_, row, 5, QString::number(r.discordant));
    Set(runs_, row, 6, QString::number(r.failed));
    Set(runs_, row, 7, Q(archive::StateText(r.state)));
    if (r.id == keep) select = row;
  }
  runs_->resizeColumnsToContents();
  if (select >= 0) runs_->selectRow(select);
  ShowRun();
}

std::int64_t ReviewWindow::SelectedRun() const {
  const auto rows = runs_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return 0;
  return runs_->item(rows.front().row(), 0)->text().toLongLong();
}

const archive::Line* ReviewWindow::SelectedLine() const {
  const auto rows = lineTable_->selectionModel()->selectedRows();
  if (rows.isEmpty() || rows.front().row() >= static_cast<int>(shown_.size())) return nullptr;
  return shown_[static_cast<std::size_t>(rows.front().row())];
}

void ReviewWindow::ShowRun() {
  const int keepRow = run_ == SelectedRun() && !lineTable_->selectionModel()->selectedRows().isEmpty()
                          ? lineTable_->selectionModel()->selectedRows().front().row()
                          : 0;
  run_ = SelectedRun();
  const QSignalBlocker block(lineTable_);
  lineTable_->setRowCount(0);
  audit_->setRowCount(0);
  shown_.clear();
  lines_.reset();
  if (run_ == 0) {
    state_->setText(QStringLiteral("The archive holds no run yet."));
    return;
  }
  archive::StoredRun run;
  std::map<std::int64_t, archive::Decision> decisions;
  std::vector<archive::Signature> signatures;
  std::vector<archive::AuditEntry> trail;
  if (!Attempt([&] {
        seenAt_ = archive_.Seen(run_);
        run = archive_.Run(run_);
        lines_ = archive_.Lines(run_);
        decisions = archive_.Decisions(run_);
        signatures = archive_.Signatures(run_);
        trail = archive_.Audit(run_);
      })) {
    return;
  }
  QString state = QStringLiteral("Run %1, %2: ").arg(run.id).arg(Q(run.name));
  if (run.state == archive::RunState::Signed) {
    const archive::Signature& s = signatures.back();
    state += QStringLiteral("signed by %1 at %2 (version %3), SHA-256 %4. Locked: a change needs an amendment reason.")
                 .arg(Q(s.signer), Q(s.time))
                 .arg(s.version)
                 .arg(Q(s.sha256));
  } else {
    state += QStringLiteral("open (version %1).").arg(run.version);
  }
  state_->setText(state);
  for (const archive::Line& line : lines_->lines) {
    if (all_->isChecked() || line.marks.ToReview()) shown_.push_back(&line);
  }
  lineTable_->setRowCount(static_cast<int>(shown_.size()));
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const archive::Line& line = *shown_[i];
    const int row = static_cast<int>(i);
    // The report's own colours for lines to review.
    const QColor background = line.marks.highlighted ? report::HighlightedBackground()
                              : line.marks.discordant ? report::DiscordantBackground()
                                                      : QColor();
    const auto d = decisions.find(line.number);
    const QString values[] = {QString::number(line.number),
                              Q(line.sample),
                              Q(line.trisomy),
                              Q(lines_->Field(line, "z_score")),
                              Q(lines_->Field(line, "posterior_p")),
                              Q(lines_->Field(line, "status")),
                              MarksText(line.marks),
                              d == decisions.end() ? QString() : Q(d->second.decision),
                              d == decisions.end() ? QString() : Q(d->second.comment),
                              d == decisions.end() ? QString() : Q(d->second.user + " " + d->second.time),
                              Q(lines_->Field(line, "flags"))};
    for (int c = 0; c < 11; ++c) Set(lineTable_, row, c, values[c], background);
  }
  lineTable_->resizeColumnsToContents();
  if (!shown_.empty()) lineTable_->selectRow(std::min(keepRow, static_cast<int>(shown_.size()) - 1));
  audit_->setRowCount(static_cast<int>(trail.size()));
  for (std::size_t i = 0; i < trail.size(); ++i) {
    const auto& e = trail[i];
    const int row = static_cast<int>(i);
    Set(audit_, row, 0, QString::number(e.seq));
    Set(audit_, row, 1, Q(e.time));
    Set(audit_, row, 2, Q(e.user));
    Set(audit_, row, 3, Q(e.action));
    Set(audit_, row, 4, Q(e.what));
    Set(audit_, row, 5, e.oldValue.empty() ? Q(e.newValue) : Q(e.oldValue + " -> " + e.newValue));
  }
  audit_->resizeColumnsToContents();
  audit_->scrollToBottom();
  ShowLine();
}

void ReviewWindow::ShowLine() {
  const archive::Line* line = SelectedLine();
  picture_->clear();
  // The choice shown is the line's own decision, or none.
  const auto rows = lineTable_->selectionModel()->selectedRows();
  const QTableWidgetItem* standing = rows.isEmpty() ? nullptr : lineTable_->item(rows.front().row(), 7);
  decision_->setCurrentIndex(standing ? decision_->findText(standing->text()) : -1);
  if (!line || !lines_) return;
  const auto s1 = report::PlotValue(lines_->Field(*line, "lower_limit"));
  const auto s2 = report::PlotValue(lines_->Field(*line, "upper_limit"));
  const auto z = report::PlotValue(lines_->Field(*line, "z_score"));
  if (!s1 || !s2 || !z) {
    picture_->setText(QStringLiteral("No density picture: the line has no Z score or fetal-fraction range."));
    return;
  }
  // The report's own picture, drawn at screen resolution.
  const int width = std::max(400, picture_->width()), height = std::max(200, picture_->height());
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  report::Canvas canvas(painter, 1.0);
  report::DrawDensities(canvas, 10, 10, width - 20, height - 20, *s1, *s2, *z, Q(lines_->Field(*line, "z_score")));
  canvas.Flush();
  painter.end();
  picture_->setPixmap(QPixmap::fromImage(image));
}

void ReviewWindow::Decide() {
  const archive::Line* line = SelectedLine();
  if (!line) {
    QMessageBox::warning(this, QStringLiteral("NiptReview: refused"), QStringLiteral("Select a line first."));
    return;
  }
  if (decision_->currentIndex() < 0) {
    QMessageBox::warning(this, QStringLiteral("NiptReview: refused"), QStringLiteral("Choose a decision first."));
    return;
  }
  const std::string sample = line->sample, trisomy = line->trisomy;
  const std::string decision = decision_->currentText().toStdString();
  const std::string comment = comment_->text().toStdString();
  const std::string reason = amend_->text().trimmed().toStdString();
  const bool done = Attempt([&] {
    archive_.Decide(run_, sample, trisomy, decision, comment,
                    reason.empty() ? std::nullopt : std::optional<std::string>(reason), seenAt_);
  });
  if (done) {
    comment_->clear();
    amend_->clear();
  }
  LoadRuns();  // also after a refusal: the run as it now is
  lineTable_->setFocus();
}

void ReviewWindow::Sign() {
  if (run_ == 0) return;
  Attempt([&] { archive_.Sign(run_); });
  LoadRuns();
}

}  // namespace nipt::app
