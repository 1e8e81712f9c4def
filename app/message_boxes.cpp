#include "app/message_boxes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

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

// Parentless, so the box is modal for the whole application, is not tied to
// a window that may not be shown yet (errors at start-up), and is centred on
// the screen by QDialog itself once its final size is known.
void RunBox(QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok);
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
