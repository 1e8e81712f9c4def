#include "app/qt_window_port.h"

#include <utility>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>

#include "app/form.h"
#include "app/message_boxes.h"
#include "platform/folder_access.h"

namespace nipt {

std::string ToLatin1Text(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  // By code point, so that a character outside the BMP is one "?", not two.
  for (const char32_t c : text.toUcs4()) {
    bytes.push_back(c < 256 ? static_cast<char>(c) : '?');
  }
  return bytes;
}

FieldText ToFieldText(const QString& text) {
  return ToFieldText(std::string_view(ToLatin1Text(text)));
}

QString FromLatin1Text(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

FieldText QtWindowPort::ReadField(Field field) {
  return ToFieldText(form_.FieldEdit(field)->text());
}

void QtWindowPort::WriteField(Field field, const std::string& text) {
  QLineEdit* edit = form_.FieldEdit(field);
  const QString wanted = FromLatin1Text(text);
  // The same text is no change: QLineEdit would not signal it either, but
  // setText would still move the cursor and clear the undo history.
  if (edit->text() == wanted) return;
  edit->setText(wanted);
  // An error of the change handler (Edit6Change) belongs to the action that
  // wrote the field; it was held back so that it never crossed Qt's frames.
  form_.RethrowPendingError();
}

bool QtWindowPort::IsChecked(CheckBox box) {
  return (box == CheckBox::CheckBox1 ? form_.CheckBox1 : form_.CheckBox2)->isChecked();
}

std::string QtWindowPort::Label11Caption() { return ToLatin1Text(form_.Label11->text()); }

void QtWindowPort::SetLabel11Caption(const std::string& caption) {
  form_.Label11->setText(FromLatin1Text(caption));
  form_.Label11->adjustSize();
}

void QtWindowPort::ShowMessage(const std::string& text) { ShowMessageBox(FromLatin1Text(text)); }

void QtWindowPort::ReportFaultyField(Field field) {
  if (!faultyField_) faultyField_ = field;
}

void QtWindowPort::ShowFaultyField() {
  const std::optional<Field> field = std::exchange(faultyField_, std::nullopt);
  if (!field) return;
  QLineEdit* edit = form_.FieldEdit(*field);
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
}

QString SaveDialogFolder() {
  const QString current = QDir::currentPath();
  if (platform::MayCreateFilesIn(current.toStdString())) return current;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

std::optional<std::string> QtWindowPort::ShowSaveDialog(const std::string& title,
                                                        const std::string& initialName) {
  // Qt's own dialog rather than the desktop's, so that it behaves the same
  // everywhere: confirmation of an existing name, the default suffix, no
  // read-only box.
  QFileDialog dialog(&form_, FromLatin1Text(title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setSizeGripEnabled(true);
  // The last accepted name brings its own folder.
  if (initialName.empty()) {
    dialog.setDirectory(SaveDialogFolder());
  } else {
    dialog.selectFile(QString::fromStdString(initialName));
  }
  // No file type list.
  for (const char* name : {"fileTypeLabel", "fileTypeCombo"}) {
    if (QWidget* w = dialog.findChild<QWidget*>(QLatin1String(name))) w->hide();
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  // UTF-8, as every file name in the program (QFile::encodeName would give
  // the ANSI code page on Windows).
  return chosen.first().toStdString();
}

}  // namespace nipt
