#include "app/message_boxes.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLayout>
#include <QMargins>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include "app/app_title.h"

namespace nipt {

QString BoxAsText(const QString& caption, const QString& text) {
  const QString rule = QStringLiteral("---------------------------\n");
  return rule + caption + QLatin1Char('\n') + rule + text + QLatin1Char('\n') + rule +
         QStringLiteral("OK\n") + rule;
}

QString ErrorBoxText(const QString& errorText) {
  if (!errorText.isEmpty() && errorText.back() > QLatin1Char('.')) {
    return errorText + QLatin1Char('.');
  }
  return errorText;
}

namespace {

// Room a window manager's title bar takes besides the caption, in heights
// of the bar: the window's icon and up to four buttons with their spacing.
constexpr int kTitleBarRoom = 6;

// As the window system knows it now: QWidget's frame geometry is brought
// up to date only when the window moves or is resized.
QMargins FrameOf(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

// Parentless, so the box is modal for the whole application and is not
// tied to a window that may not be shown yet (errors at start-up).
class ProgramBox final : public QMessageBox {
 public:
  ProgramBox(Icon icon, const QString& text)
      : QMessageBox(icon, ApplicationTitle(), text, QMessageBox::Ok) {}

 protected:
  void showEvent(QShowEvent* event) override {
    // Gives the box its size, and Qt places it by its client area.
    QMessageBox::showEvent(event);
    // Not framed yet: the window manager frames the box as it framed the
    // program's other windows.
    Fit(FrameOf(*this).isNull() ? FrameOfAnotherWindow() : FrameOf(*this));
  }

  // The window manager tells of the frame it drew by events of the window
  // system, which Qt takes in only after they have passed here.
  bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override {
    if (!recheckPosted_) {
      recheckPosted_ = true;
      QCoreApplication::postEvent(this, new QEvent(RecheckEvent()));
    }
    return QMessageBox::nativeEvent(type, message, result);
  }

  bool event(QEvent* event) override {
    if (event->type() != RecheckEvent()) return QMessageBox::event(event);
    recheckPosted_ = false;
    const QMargins frame = FrameOf(*this);
    if (isVisible() && !frame.isNull() && frame != fittedTo_) Fit(frame);
    return true;
  }

 private:
  static QEvent::Type RecheckEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  QMargins FrameOfAnotherWindow() const {
    for (const QWidget* w : QApplication::topLevelWidgets()) {
      if (w != this && w->isVisible() && !FrameOf(*w).isNull()) return FrameOf(*w);
    }
    return QMargins();
  }

  // Wide enough for the whole caption in the title bar, and centred on the
  // screen with the frame included.
  void Fit(const QMargins& frame) {
    fittedTo_ = frame;
    QFont bold = font();
    bold.setBold(true);
    const int bar = frame.top() > 0 ? frame.top() : fontMetrics().height() * 3 / 2;
    const int captionWidth = QFontMetrics(bold).horizontalAdvance(windowTitle());
    const int wanted = captionWidth + kTitleBarRoom * bar - frame.left() - frame.right();
    if (auto* buttons = findChild<QDialogButtonBox*>(); buttons && layout()) {
      // QMessageBox sizes itself from its layout at every layout request:
      // the row of buttons, which spans the box, is made to want the width.
      const QMargins margins = layout()->contentsMargins();
      buttons->setMinimumWidth(std::max(0, wanted - margins.left() - margins.right()));
      QEvent relayout(QEvent::LayoutRequest);
      QCoreApplication::sendEvent(this, &relayout);
    }

    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where) return;
    const QRect area = where->availableGeometry();
    const QSize outer = size().grownBy(frame);
    const QPoint frameTopLeft(area.x() + (area.width() - outer.width()) / 2,
                              area.y() + (area.height() - outer.height()) / 2);
    // By the client area, which means the same before and after framing.
    setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), size()));
  }

  QMargins fittedTo_;
  bool recheckPosted_ = false;
};

void RunBox(QMessageBox::Icon icon, const QString& text) {
  ProgramBox box(icon, text);
  // The text is shown as it is: never taken for markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  // Ctrl+C copies the box as Windows message boxes do, so that an error can
  // be pasted into a report word for word.
  QShortcut copy(QKeySequence::Copy, &box);
  QObject::connect(&copy, &QShortcut::activated, &box, [&box] {
    QGuiApplication::clipboard()->setText(BoxAsText(box.windowTitle(), box.text()));
  });
  box.exec();
}

}  // namespace

void ShowMessageBox(const QString& text) { RunBox(QMessageBox::NoIcon, text); }

void ShowErrorBox(const QString& errorText) {
  RunBox(QMessageBox::Critical, ErrorBoxText(errorText));
}

}  // namespace nipt
