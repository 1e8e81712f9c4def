#pragma once
// The results file as the window tests see it: the save dialog answered
// with a name, and the file's bytes.

#include <string>

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>

#include "qt_test_support.h"
#include "testing/worked_cases.h"

namespace nipt::testing {

inline std::string ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<cannot read " + path.toStdString() + ">";
  return file.readAll().toStdString();
}

// Answers the save dialog with `path` (typed into its name field).
inline ModalAnswerer::Answer SaveAs(const QString& path) {
  return [path](QWidget* box) {
    if (auto* dialog = qobject_cast<QFileDialog*>(box)) {
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      name->setText(path);
      QTest::keyClick(name, Qt::Key_Return);
      return;
    }
    ModalAnswerer::PressOnlyButton(box);
  };
}

// Worked example A, at the window's initial texts: no lookup, no change of Edit6.
inline const WorkedCase& InitialTexts() { return WorkedCases::Get("worked-a-initial-texts"); }
inline std::string FirstRecord() { return InitialTexts().RecordNumbers() + "\tTable used\t  0.0\t   0.0\r\n"; }

}  // namespace nipt::testing
