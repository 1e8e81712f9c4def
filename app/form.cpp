#include "app/form.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/fonts.h"
#include "app/message_boxes.h"
#include "core/compute.h"
#include "tables/prior_risk.h"
#include "tables/risk_table_file.h"

namespace nipt {

namespace {

constexpr int kDesignDpi = 120;
constexpr int kFontPixels = 13;
constexpr int kLeft = 468, kTop = 216, kOuterWidth = 735, kOuterHeight = 436;

const char* const kCaption = "program to compute NIPT post test probability of trisomy";
// The same author and institutions as the results file's title line.
const char* const kCreditLine = "H. Lindqvist, Westbrook CGC and Northgate UMS, 2014";
const char* const kContactLine = "for inquiries: h.lindqvist@example.org";
const char* const kRevisionLine = "rev 5-5-2014 windows";

double ScreenScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInch() / kDesignDpi : 1.0;
}

}  // namespace

TForm1::TForm1(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), port_(*this), log_(state_, port_), scale_(ScreenScale()) {
  setObjectName(QStringLiteral("Form1"));

  // Button face behind everything; the text fields keep their own base.
  QPalette palette = this->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, palette.color(group, QPalette::Button));
  }
  setPalette(palette);
  setAutoFillBackground(true);
  setFont(PixelFont(WindowFontFamily(), Scaled(kFontPixels)));

  // The controls sit at fixed places on a canvas of fixed size; a window
  // smaller than the canvas scrolls it instead of moving the controls.
  ScrollArea = new QScrollArea(this);
  ScrollArea->setObjectName(QStringLiteral("ScrollArea"));
  ScrollArea->setFrameShape(QFrame::NoFrame);
  ScrollArea->setFocusPolicy(Qt::NoFocus);
  ScrollArea->setWidgetResizable(false);
  ScrollArea->viewport()->setBackgroundRole(QPalette::Window);
  ScrollArea->viewport()->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ScrollArea);

  // In place before its children are made, so that they are laid out once,
  // in the window's font.
  Canvas = new QWidget;
  Canvas->setObjectName(QStringLiteral("Canvas"));
  Canvas->setBackgroundRole(QPalette::Window);
  Canvas->setAutoFillBackground(true);
  ScrollArea->setWidget(Canvas);

  // Created in tab order, which is also Qt's focus chain.
  Button1 = MakeButton("Button1", 496, 88, 75, 25, "Exit");
  Edit1 = MakeEdit("Edit1", 240, 16, 49, 24, Field::Edit1);
  Edit2 = MakeEdit("Edit2", 240, 56, 49, 24, Field::Edit2);
  Edit4 = MakeEdit("Edit4", 240, 176, 49, 24, Field::Edit4);
  Button2 = MakeButton("Button2", 360, 88, 75, 25, "Compute");
  Edit5 = MakeEdit("Edit5", 360, 48, 97, 24, Field::Edit5);
  Edit6 = MakeEdit("Edit6", 240, 136, 49, 24, Field::Edit6);
  Edit10 = MakeEdit("Edit10", 240, 96, 49, 24, Field::Edit10);
  CheckBox1 = MakeCheckBox("CheckBox1", 496, 48, 103, 18, "output to file");
  Edit3 = MakeEdit("Edit3", 240, 216, 41, 24, Field::Edit3);
  Edit7 = MakeEdit("Edit7", 240, 256, 41, 24, Field::Edit7);
  Button3 = MakeButton("Button3", 376, 208, 145, 25, " A priori risk for T21");
  Button4 = MakeButton("Button4", 376, 248, 145, 25, " A priori risk for T18");
  Button5 = MakeButton("Button5", 376, 288, 145, 25, " A priori risk for T13");
  Edit8 = MakeEdit("Edit8", 296, 216, 33, 24, Field::Edit8);
  Edit9 = MakeEdit("Edit9", 296, 256, 33, 24, Field::Edit9);
  Edit11 = MakeEdit("Edit11", 304, 136, 33, 24, Field::Edit11);
  CheckBox2 = MakeCheckBox("CheckBox2", 304, 168, 132, 18, "Add aditional risk");
  Edit12 = MakeEdit("Edit12", 552, 136, 65, 24, Field::Edit12);
  Edit13 = MakeEdit("Edit13", 552, 168, 65, 24, Field::Edit13);
  Edit5->setFont(PixelFont(ResultFontFamily(), Scaled(kFontPixels)));

  Label1 = MakeLabel("Label1", 16, 16, "Lower limit fraction fetal DNA %");
  Label2 = MakeLabel("Label2", 16, 56, "Upper limit fraction fetal DNA %");
  Label9 = MakeLabel("Label9", 16, 96, "Variation coefficient %");
  Label6 = MakeLabel("Label6", 16, 136, "A priori risk of trisomy  as 1 in :");
  Label11 = MakeLabel("Label11", 16, 152, kLabel11InitialCaption.data());
  Label3 = MakeLabel("Label3", 16, 176, "Observed Z score");
  Label5 = MakeLabel("Label5", 16, 216, "Gestational age (weeks / days)");
  Label7 = MakeLabel("Label7", 16, 256, "Maternal age (years / month)");
  Label4 = MakeLabel("Label4", 336, 16, "A posteriori Probability of Trisomy ");
  Label8 = MakeLabel("Label8", 464, 48, "%");
  Label14 = MakeLabel("Label14", 344, 136, "% additional risk");
  Label15 = MakeLabel("Label15", 456, 136, "Risk used 1 in:");
  Label16 = MakeLabel("Label16", 456, 168, "Risk in %");
  Label12 = MakeLabel("Label12", 8, 336, kCreditLine);
  Label13 = MakeLabel("Label13", 8, 360, kContactLine);
  Label10 = MakeLabel("Label10", 512, 360, kRevisionLine);

  // For screen readers: each field is named by the label that explains it.
  // The look does not change (no caption holds a "&").
  const auto name = [](QLineEdit* edit, QLabel* label, const char* part = nullptr) {
    QString text = label->text().trimmed();
    if (part) text += QLatin1String(", ") + QLatin1String(part);
    edit->setAccessibleName(text);
    if (!label->buddy()) label->setBuddy(edit);
  };
  name(Edit1, Label1);
  name(Edit2, Label2);
  name(Edit10, Label9);
  name(Edit6, Label6);
  name(Edit4, Label3);
  name(Edit3, Label5, "weeks");
  name(Edit8, Label5, "days");
  name(Edit7, Label7, "years");
  name(Edit9, Label7, "months");
  name(Edit5, Label4);
  name(Edit11, Label14);
  name(Edit12, Label15);
  name(Edit13, Label16);

  QRect covered;
  for (const QWidget* child : Canvas->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    covered |= child->geometry();
  }
  Canvas->setFixedSize(covered.right() + 1, covered.bottom() + 1);

  // The outer size includes the frame; until the window manager has framed
  // the window its size is the client size (see event()).
  outerSize_ = QSize(Scaled(kOuterWidth), Scaled(kOuterHeight));
  // In logical pixels like every other length: Qt takes them to the
  // screen's pixels itself.
  move(Scaled(kLeft), Scaled(kTop));
  resize(outerSize_);

  connect(Button1, &QPushButton::clicked, this, [this] { Dispatch([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this,
          [this] { Dispatch([this] { Button2Click(state_, port_, log_); }); });
  Connect(Button3, &Button3Click);
  Connect(Button4, &Button4Click);
  Connect(Button5, &Button5Click);
  connect(CheckBox1, &QCheckBox::toggled, this,
          [this] { Dispatch([this] { log_.CheckBox1Click(); }); });
  // textChanged comes for every real change, typed or written, and never
  // for setText with the text already held.
  connect(Edit6, &QLineEdit::textChanged, this,
          [this] { Dispatch([this] { Edit6Change(port_); }); });
}

TForm1::~TForm1() = default;

void TForm1::Connect(QPushButton* button, void (*handler)(AppState&, WindowPort&)) {
  connect(button, &QPushButton::clicked, this,
          [this, handler] { Dispatch([this, handler] { handler(state_, port_); }); });
}

int TForm1::Scaled(int designPixels) const { return qRound(designPixels * scale_); }

void TForm1::Place(QWidget* control, const char* name, int left, int top, int width,
                   int height) const {
  control->setObjectName(QLatin1String(name));
  control->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
}

QLineEdit* TForm1::MakeEdit(const char* name, int left, int top, int width, int height,
                            Field field) {
  auto* edit = new QLineEdit(FromLatin1Text(std::string(InitialText(field))), Canvas);
  Place(edit, name, left, top, width, height);
  return edit;
}

QPushButton* TForm1::MakeButton(const char* name, int left, int top, int width, int height,
                                const char* caption) {
  auto* button = new QPushButton(QLatin1String(caption), Canvas);
  Place(button, name, left, top, width, height);
  // Enter runs a button only while it has the focus (eventFilter): there is
  // no default button.
  button->setAutoDefault(false);
  button->setDefault(false);
  button->installEventFilter(this);
  return button;
}

QCheckBox* TForm1::MakeCheckBox(const char* name, int left, int top, int width, int height,
                                const char* caption) {
  auto* box = new QCheckBox(QLatin1String(caption), Canvas);
  Place(box, name, left, top, width, height);
  return box;
}

QLabel* TForm1::MakeLabel(const char* name, int left, int top, const char* caption) {
  auto* label = new QLabel(Canvas);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setText(QLatin1String(caption));
  label->move(Scaled(left), Scaled(top));
  label->adjustSize();  // the width follows the text
  return label;
}

QLineEdit* TForm1::FieldEdit(Field field) const {
  switch (field) {
    case Field::Edit1: return Edit1;
    case Field::Edit2: return Edit2;
    case Field::Edit3: return Edit3;
    case Field::Edit4: return Edit4;
    case Field::Edit5: return Edit5;
    case Field::Edit6: return Edit6;
    case Field::Edit7: return Edit7;
    case Field::Edit8: return Edit8;
    case Field::Edit9: return Edit9;
    case Field::Edit10: return Edit10;
    case Field::Edit11: return Edit11;
    case Field::Edit12: return Edit12;
    case Field::Edit13: return Edit13;
  }
  return nullptr;
}

void TForm1::FormCreate() {
  setWindowTitle(QLatin1String(kCaption));
  state_.OutputRequested = false;
  state_.OutputOpen = false;
  std::vector<std::string> tables;
  // Where the start-up reads them, whatever folder the save dialog is in.
  for (const Trisomy& file : kTrisomyTable) {
    const std::u8string name = std::filesystem::absolute(file.fileName).u8string();
    tables.emplace_back(name.begin(), name.end());
  }
  log_.ProtectFiles(std::move(tables));
  LoadStartupTables(state_);
}

void TForm1::Button1Click() {
  log_.CloseResultsFile();
  // Ends the loop once this handler has returned.
  QCoreApplication::exit(0);
}

void TForm1::Dispatch(const std::function<void()>& handler) {
  if (handlerRunning_) {
    try {
      handler();
    } catch (...) {
      if (!pendingError_) pendingError_ = std::current_exception();
    }
    return;
  }
  handlerRunning_ = true;
  QString error;
  bool failed = false;
  try {
    handler();
    RethrowPendingError();  // a nested handler's error that no write took up
  } catch (const std::exception& e) {
    failed = true;
    error = QString::fromLatin1(e.what());
  }
  handlerRunning_ = false;
  pendingError_ = nullptr;
  if (failed) ShowErrorBox(error);
  port_.ShowFaultyField();
}

void TForm1::RethrowPendingError() {
  if (pendingError_) std::rethrow_exception(std::exchange(pendingError_, nullptr));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      if (!key->isAutoRepeat()) button->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TForm1::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The frame is known only once a window manager has framed the window;
  // then the client size is set so that the outer size is as designed.
  if (!outerSizeSet_ && isVisible() &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
       event->type() == QEvent::Show)) {
    const QSize frame = frameGeometry().size() - size();
    if (frame.width() > 0 || frame.height() > 0) {
      outerSizeSet_ = true;
      resize(outerSize_ - frame);
    }
  }
  return handled;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The close box ends the program without Exit: an open results file is
  // still closed, so that every record written is on disk. If that fails the
  // user is told, and the program ends all the same.
  Dispatch([this] { log_.CloseResultsFile(); });
  event->accept();
}

}  // namespace nipt
