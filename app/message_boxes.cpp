#include "app/message_boxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "app/app_title.h"

namespace nipt {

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

QMargins FrameOf(const QWidget& window) {
  const QRect inner = window.geometry();
  const QRect outer = window.frameGeometry();
  return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                  outer.right() - inner.right(), outer.bottom() - inner.bottom());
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
    Fit(FrameOf(*this).isNull() ? FrameOfAnotherWindow() : FrameOf(*this));
  }

  bool event(QEvent* event) override {
    const bool handled = QMessageBox::event(event);
    // The frame is known once the window manager has framed the box, at the
    // latest when the box is activated; until then it was guessed.
    const auto type = event->type();
    if (!framed_ && isVisible() &&
        (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Paint ||
         type == QEvent::WindowActivate)) {
      const QMargins frame = FrameOf(*this);
      if (!frame.isNull()) {
        framed_ = true;
        Fit(frame);
      }
    }
    return handled;
  }

 private:
  // The frame of one of the program's windows that has been framed: the
  // window manager frames the box alike.
  QMargins FrameOfAnotherWindow() const {
    for (const QWidget* w : QApplication::topLevelWidgets()) {
      if (w != this && w->isVisible() && !FrameOf(*w).isNull()) return FrameOf(*w);
    }
    return QMargins();
  }

  // Wide enough for the whole caption in the title bar, and centred on the
  // screen with the frame included.
  void Fit(const QMargins& frame) {
    QFont bold = font();
    bold.setBold(true);
    const int bar = frame.top() > 0 ? frame.top() : fontMetrics().height() * 3 / 2;
    const int captionWidth = QFontMetrics(bold).horizontalAdvance(windowTitle());
    const int wanted = captionWidth + kTitleBarRoom * bar - frame.left() - frame.right();
    auto* buttons = findChild<QDialogButtonBox*>();
    if (width() < wanted && buttons && layout()) {
      // QMessageBox sizes itself from its layout, at every layout request:
      // the row of buttons, which spans the box, is made to want the width.
      const QMargins margins = layout()->contentsMargins();
      buttons->setMinimumWidth(wanted - margins.left() - margins.right());
      QEvent relayout(QEvent::LayoutRequest);
      QCoreApplication::sendEvent(this, &relayout);
    }

    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where) return;
    const QRect area = where->availableGeometry();
    const QSize outer = size().grownBy(frame);
    const QPoint frameTopLeft(area.x() + (area.width() - outer.width()) / 2,
                              area.y() + (area.height() - outer.height()) / 2);
    // By the client area: before the box is framed, Qt counts no frame.
    setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), size()));
  }

  bool framed_ = false;
};

void RunBox(QMessageBox::Icon icon, const QString& text) {
  ProgramBox box(icon, text);
  // The text is shown as it is: never taken for markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.exec();
}

}  // namespace

void ShowMessageBox(const QString& text) { RunBox(QMessageBox::NoIcon, text); }

void ShowErrorBox(const QString& errorText) {
  RunBox(QMessageBox::Critical, ErrorBoxText(errorText));
}

}  // namespace nipt
