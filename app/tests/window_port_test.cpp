// The actions' view of the Qt window: field texts as bytes, Label11, the
// check boxes and the save dialog.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/qt_window_port.h"
#include "testing/temp_dir.h"
#include "window_fixture.h"

namespace nipt::testing {
namespace {

struct FieldTextRow {
  const char* name;
  QString shown;
  std::string held;
};

TEST(QtFieldTextTest, OneBytePerCharacterCutTo255) {
  const FieldTextRow rows[] = {
      {"empty", QString(), ""},
      {"ASCII as it is", QStringLiteral(" 4.0 "), " 4.0 "},
      {"Latin-1 letter as its byte", QString::fromUtf8("1\xC3\xA9"), "1\xE9"},
      {"last Latin-1 code point", QString(QChar(0xFF)), "\xFF"},
      {"outside Latin-1", QString::fromUtf8("5\xE2\x82\xAC"), "5?"},
      {"outside the BMP is one character", QString::fromUtf8("a\xF0\x9D\x84\x9E" "b"), "a?b"},
      {"255 kept", QString(255, QLatin1Char('7')), std::string(255, '7')},
      {"256 cut", QString(256, QLatin1Char('7')), std::string(255, '7')},
      {"cut counts characters, not UTF-16 units",
       QString(254, QLatin1Char('1')) + QString::fromUtf8("\xF0\x9D\x84\x9E") + QLatin1Char('2'),
       std::string(254, '1') + "?"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ToFieldText(row.shown), row.held) << row.name;
  }
}

using WindowPortTest = WindowTest;

TEST_F(WindowPortTest, FieldsRoundTripTheirBytes) {
  WindowPort& port = form().Port();
  port.WriteField(Field::Edit4, "\xE9-1");
  EXPECT_EQ(form().Edit4->text(), QString::fromUtf8("\xC3\xA9-1"));
  EXPECT_EQ(port.ReadField(Field::Edit4), "\xE9-1");
  form().Edit10->setText(QString(300, QLatin1Char('9')));
  EXPECT_EQ(port.ReadField(Field::Edit10), std::string(255, '9'));
  // Each field is its own widget.
  for (int f = static_cast<int>(Field::Edit1); f <= static_cast<int>(Field::Edit13); ++f) {
    const auto field = static_cast<Field>(f);
    if (field == Field::Edit4 || field == Field::Edit10) continue;
    EXPECT_EQ(port.ReadField(field), InitialText(field)) << "field " << f;
  }
}

TEST_F(WindowPortTest, WritingTheSameTextLeavesTheFieldAlone) {
  QLineEdit* edit = form().Edit12;
  edit->setFocus(Qt::OtherFocusReason);
  edit->setCursorPosition(2);
  form().Port().WriteField(Field::Edit12, "1 in :");
  EXPECT_EQ(edit->cursorPosition(), 2);
  form().Port().WriteField(Field::Edit12, "250");
  EXPECT_EQ(edit->text().toStdString(), "250");
}

TEST_F(WindowPortTest, Label11AndCheckBoxes) {
  WindowPort& port = form().Port();
  EXPECT_EQ(port.Label11Caption(), "Table used");
  port.SetLabel11Caption("T18 table");
  EXPECT_EQ(form().Label11->text().toStdString(), "T18 table");
  EXPECT_EQ(port.Label11Caption(), "T18 table");
  EXPECT_GE(form().Label11->width(), form().Label11->fontMetrics().horizontalAdvance("T18 table"));

  EXPECT_FALSE(port.IsChecked(CheckBox::CheckBox1));
  EXPECT_FALSE(port.IsChecked(CheckBox::CheckBox2));
  QTest::mouseClick(form().CheckBox2, Qt::LeftButton);
  EXPECT_TRUE(port.IsChecked(CheckBox::CheckBox2));
  EXPECT_FALSE(port.IsChecked(CheckBox::CheckBox1));
  form().CheckBox2->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form().CheckBox2, Qt::Key_Space);
  EXPECT_FALSE(port.IsChecked(CheckBox::CheckBox2));
}

// What the save dialog was set up with, and the name typed into it.
struct DialogSeen {
  bool seen = false;
  QString title;
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  QString suffix;
  bool native = true;
  bool confirmsOverwrite = false;
  bool typeListShown = true;
  QString nameShown;
  QString directory;
};

ModalAnswerer::Answer AnswerSaveDialog(DialogSeen& seen, const QString& typed) {
  return [&seen, typed](QWidget* box) {
    auto* dialog = qobject_cast<QFileDialog*>(box);
    ASSERT_NE(dialog, nullptr) << box->metaObject()->className();
    seen.seen = true;
    seen.title = dialog->windowTitle();
    seen.mode = dialog->acceptMode();
    seen.suffix = dialog->defaultSuffix();
    seen.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    seen.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    auto* combo = dialog->findChild<QWidget*>(QStringLiteral("fileTypeCombo"));
    seen.typeListShown = combo && combo->isVisible();
    auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameEdit, nullptr);
    seen.nameShown = nameEdit->text();
    seen.directory = dialog->directory().absolutePath();
    if (typed.isNull()) {
      dialog->reject();
      return;
    }
    nameEdit->setText(typed);
    QTest::keyClick(nameEdit, Qt::Key_Return);
  };
}

TEST_F(WindowPortTest, SaveDialogGivesTheNameWithItsDefaultSuffix) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  DialogSeen seen;
  std::optional<std::string> chosen;
  {
    ModalAnswerer answerer(AnswerSaveDialog(seen, dir.filePath(QStringLiteral("results"))));
    chosen = form().Port().ShowSaveDialog("Save results as file, enter filename", "");
  }
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.title.toStdString(), "Save results as file, enter filename");
  EXPECT_EQ(seen.mode, QFileDialog::AcceptSave);
  EXPECT_EQ(seen.suffix.toStdString(), "txt");
  EXPECT_FALSE(seen.native);
  EXPECT_TRUE(seen.confirmsOverwrite);
  EXPECT_FALSE(seen.typeListShown);
  EXPECT_TRUE(seen.nameShown.isEmpty());
  // The folder the program was started in, which may be written.
  EXPECT_EQ(seen.directory, QDir::currentPath());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, QFile::encodeName(dir.filePath(QStringLiteral("results.txt"))).toStdString());
}

TEST_F(WindowPortTest, SaveDialogShowsTheLastNameAndCancelGivesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string last =
      QFile::encodeName(dir.filePath(QStringLiteral("run1.txt"))).toStdString();
  DialogSeen seen;
  std::optional<std::string> chosen = "not asked";
  {
    ModalAnswerer answerer(AnswerSaveDialog(seen, QString()));
    chosen = form().Port().ShowSaveDialog("Save results as file, enter filename", last);
  }
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.nameShown.toStdString(), "run1.txt");
  EXPECT_EQ(seen.directory, QDir(dir.path()).absolutePath());
  EXPECT_FALSE(chosen.has_value());
}

TEST_F(WindowPortTest, SaveDialogAsksBeforeReplacingAFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString existing = dir.filePath(QStringLiteral("old.txt"));
  {
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  DialogSeen seen;
  std::optional<std::string> chosen;
  {
    // The dialog, then its question, which is answered "Yes".
    ModalAnswerer answerer([&](QWidget* box) {
      if (auto* question = qobject_cast<QMessageBox*>(box)) {
        question->button(QMessageBox::Yes)->click();
        return;
      }
      AnswerSaveDialog(seen, existing)(box);
    });
    chosen = form().Port().ShowSaveDialog("Save results as file, enter filename", "");
    ASSERT_EQ(answerer.boxes().size(), 2);
    EXPECT_EQ(answerer.boxes()[1].className.toStdString(), "QMessageBox");
    EXPECT_TRUE(answerer.boxes()[1].text.contains(QLatin1String("old.txt")));
  }
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, QFile::encodeName(existing).toStdString());
}

}  // namespace
}  // namespace nipt::testing
