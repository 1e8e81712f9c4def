// The actions as the window runs them: start-up with a table missing, the
// lookups and Edit6Change, a format error, and the results file from ticking
// the box to the end of the program.

#include <array>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "testing/worked_cases.h"
#include "window_fixture.h"
#include "results_file_answers.h"

namespace nipt::testing {
namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');) {
    if (!cell.empty() && cell.back() == '\r') cell.pop_back();
    cells.push_back(cell);
  }
  return cells;
}

// The risk the shipped file gives at a grid point, read straight from it.
std::string TableCell(const char* file, const std::string& years, const std::string& weeks) {
  std::ifstream in(std::string(NIPT_TABLE_DIR) + "/" + file);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  std::getline(in, line);
  const auto columns = SplitTabs(line);
  while (std::getline(in, line)) {
    const auto cells = SplitTabs(line);
    if (cells.empty() || cells[0] != years) continue;
    for (std::size_t c = 1; c < columns.size() && c < cells.size(); ++c) {
      if (columns[c] == weeks) return cells[c];
    }
  }
  return "<not in " + std::string(file) + ">";
}


TEST(StartUpTest, MissingTableIsReportedBeforeTheWindowOpens) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  const QString saved = QDir::currentPath();
  QDir::setCurrent(empty.path());
  AppState state;
  TForm1 form(state);
  bool windowShownDuringBox = true;
  {
    ModalAnswerer answerer([&](QWidget* box) {
      windowShownDuringBox = form.isVisible();
      ModalAnswerer::PressOnlyButton(box);
    });
    StartMainWindow(form);
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.first().text.toStdString(), "table file 'T21risk.txt': File not found.");
    EXPECT_EQ(answerer.first().icon, QMessageBox::Critical);
  }
  QDir::setCurrent(saved);
  EXPECT_FALSE(windowShownDuringBox);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle().toStdString(),
            "program to compute NIPT post test probability of trisomy");
  EXPECT_EQ(form.focusWidget(), form.Button1);
  // The table that was never loaded is not searched: its button says so,
  // not "no extrapolation possible, data outside table".
  {
    ModalAnswerer answerer;
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.first().text.toStdString(),
              "table file 'T18risk.txt' was not loaded: the start-up stopped at 'T21risk.txt'");
    EXPECT_EQ(form.Label11->text().toStdString(), "Table used");
  }
}

// A table loaded in part: the start-up names the file and the line, and the
// table's button answers with that error instead of searching its zeros.
TEST(StartUpTest, ATableLoadedInPartIsNeverSearched) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"T21risk.txt", "T18risk.txt", "T13risk.txt"}) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(NIPT_TABLE_DIR "/") + QLatin1String(name),
                            dir.filePath(QLatin1String(name))));
  }
  // An empty cell on line 7 of T18risk.txt: a TAB doubled.
  std::string t18 = ReadFile(dir.filePath(QStringLiteral("T18risk.txt")));
  std::size_t at = 0;
  for (int lf = 0; lf < 6; ++lf) at = t18.find('\n', at) + 1;
  t18.insert(t18.find('\t', at), "\t");
  QFile::remove(dir.filePath(QStringLiteral("T18risk.txt")));
  {
    std::ofstream out(QFile::encodeName(dir.filePath(QStringLiteral("T18risk.txt"))).toStdString(), std::ios::binary);
    out << t18;
  }
  const QString saved = QDir::currentPath();
  QDir::setCurrent(dir.path());
  AppState state;
  TForm1 form(state);
  {
    ModalAnswerer answerer;
    StartMainWindow(form);
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.first().text.toStdString(),
              "table file 'T18risk.txt' line 7: '' is not a valid integer value.");
  }
  QDir::setCurrent(saved);
  ModalAnswerer answerer;
  QTest::mouseClick(form.Button4, Qt::LeftButton);
  QTest::mouseClick(form.Button5, Qt::LeftButton);
  ASSERT_EQ(answerer.boxes().size(), 2);
  EXPECT_EQ(answerer.boxes()[0].text.toStdString(),
            "table file 'T18risk.txt' line 7: '' is not a valid integer value.");
  EXPECT_EQ(answerer.boxes()[1].text.toStdString(),
            "table file 'T13risk.txt' was not loaded: the start-up stopped at 'T18risk.txt'");
  // The table before it loaded whole and is searched as always.
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  EXPECT_EQ(answerer.boxes().size(), 2);
  EXPECT_EQ(form.Label11->text().toStdString(), "T21 table");
}

using ActionsTest = WindowTest;

TEST_F(ActionsTest, LookupWritesEdit6ThenNamesItsTable) {
  ASSERT_TRUE(startUpBoxes_.isEmpty()) << startUpBoxes_.front().text.toStdString();
  TForm1& f = form();
  struct Row {
    const char* name;
    QPushButton* button;
    const char* file;
    const char* label;
  } rows[] = {
      {"T21", f.Button3, "T21risk.txt", "T21 table"},
      {"T18", f.Button4, "T18risk.txt", "T18 table"},
      {"T13", f.Button5, "T13risk.txt", "T13 table"},
  };
  ModalAnswerer answerer;
  for (const auto& row : rows) {
    QTest::mouseClick(row.button, Qt::LeftButton);
    EXPECT_EQ(f.Edit6->text().toStdString(), TableCell(row.file, "35", "12")) << row.name;
    EXPECT_EQ(f.Label11->text().toStdString(), row.label) << row.name;
  }
  EXPECT_TRUE(answerer.boxes().isEmpty()) << answerer.first().text.toStdString();
  // Typing into Edit6 afterwards makes the risk the user's own.
  f.Edit6->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(f.Edit6, Qt::Key_End);
  QTest::keyClick(f.Edit6, Qt::Key_Backspace);
  EXPECT_EQ(f.Label11->text().toStdString(), "manual");

  // The lookup brings its table's name back; repeated, it writes the same
  // text, which is no change of Edit6, and the name stays.
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  EXPECT_EQ(f.Label11->text().toStdString(), "T13 table");
  QSignalSpy changes(f.Edit6, &QLineEdit::textChanged);
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(f.Label11->text().toStdString(), "T13 table");
}

TEST_F(ActionsTest, AgesOutsideTheTableShowTheMessageBox) {
  TForm1& f = form();
  f.Edit7->setText(QStringLiteral("60"));
  ModalAnswerer answerer;
  QTest::mouseClick(f.Button3, Qt::LeftButton);
  ASSERT_EQ(answerer.boxes().size(), 1);
  EXPECT_EQ(answerer.first().text.toStdString(), "no extrapolation possible, data outside table");
  EXPECT_EQ(answerer.first().icon, QMessageBox::NoIcon);
  EXPECT_EQ(f.Edit6->text().toStdString(), "200");
  EXPECT_EQ(f.Label11->text().toStdString(), "Table used");
}

TEST_F(ActionsTest, BadCharacterShowsTheFormatMessageUnchanged) {
  TForm1& f = form();
  f.Edit4->setText(QStringLiteral("4,0"));
  ModalAnswerer answerer;
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  ASSERT_GE(answerer.boxes().size(), 1);
  const SeenBox& box = answerer.first();
  EXPECT_EQ(box.text.toStdString(), "format error in datafield");
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
  EXPECT_EQ(box.className.toStdString(), "QMessageBox");
}

TEST_F(ActionsTest, NonLatin1CharacterReachesTheErrorBoxAsQuestionMark) {
  TForm1& f = form();
  // The field holds "4€" and the actions see "4?": the cleaning reports it.
  f.Edit4->setText(QString::fromUtf8("4\xE2\x82\xAC"));
  ModalAnswerer answerer;
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  ASSERT_GE(answerer.boxes().size(), 1);
  EXPECT_EQ(answerer.first().text.toStdString(), "format error in datafield");
}

// A faulty text stops the action that reads it: these cleaned texts give
// values that were never meant ("1E6" 6, "0,5" 5, "35 " 0, "7 " 0).

const std::array<std::string, 3> kResultsAtStart = {"1 in :", "NC", "Edit13"};

std::array<std::string, 3> Results(const TForm1& f) {
  return {f.Edit12->text().toStdString(), f.Edit5->text().toStdString(),
          f.Edit13->text().toStdString()};
}

std::vector<std::string> Texts(const QList<SeenBox>& boxes) {
  std::vector<std::string> texts;
  for (const SeenBox& box : boxes) texts.push_back(box.text.toStdString());
  return texts;
}

const std::vector<std::string> kOneFormatMessage = {"format error in datafield"};

// The field has the keyboard focus, once the window has it back from the
// boxes, with its whole text selected. (Without a window manager nothing
// gives it back: the test does.)
::testing::AssertionResult HasFocusWithTextSelected(QLineEdit* edit) {
  edit->window()->activateWindow();
  const bool focused = QTest::qWaitFor([edit] { return QApplication::focusWidget() == edit; }, 2000);
  if (!focused) {
    QWidget* w = QApplication::focusWidget();
    return ::testing::AssertionFailure()
           << "the focus is on " << (w ? w->objectName().toStdString() : "nothing") << ", not on "
           << edit->objectName().toStdString();
  }
  if (edit->selectedText() != edit->text()) {
    return ::testing::AssertionFailure() << "selected \"" << edit->selectedText().toStdString()
                                         << "\" of \"" << edit->text().toStdString() << "\"";
  }
  return ::testing::AssertionSuccess();
}

TEST_F(ActionsTest, LookupResultInExponentFormIsNotComputedWith) {
  TForm1& f = form();
  // A risk of a million at 12 weeks and 35 years, which the lookup writes
  // as "1E6".
  RiskTable& t21 = state_.T21Table;
  int row = 0, column = 0;
  for (int r = 2; r <= 26; ++r) {
    if (t21.at(r, 1) == 35) row = r;
  }
  for (int c = 2; c <= 9; ++c) {
    if (t21.at(1, c) == 12) column = c;
  }
  ASSERT_TRUE(row && column) << "the shipped T21 table has no grid point at 12 weeks, 35 years";
  t21.at(row, column) = 1000000;
  ModalAnswerer answerer;
  QTest::mouseClick(f.Button3, Qt::LeftButton);
  ASSERT_EQ(f.Edit6->text().toStdString(), "1E6");
  ASSERT_EQ(f.Label11->text().toStdString(), "T21 table");

  QTest::mouseClick(f.Button2, Qt::LeftButton);
  EXPECT_EQ(Texts(answerer.boxes()), kOneFormatMessage);
  EXPECT_EQ(Results(f), kResultsAtStart);
  EXPECT_TRUE(HasFocusWithTextSelected(f.Edit6));
}

TEST_F(ActionsTest, DecimalCommaInTheAdditionalRiskStopsCompute) {
  TForm1& f = form();
  QTest::mouseClick(f.CheckBox2, Qt::LeftButton);
  ASSERT_TRUE(f.CheckBox2->isChecked());
  f.Edit11->setText(QStringLiteral("0,5"));
  ModalAnswerer answerer;
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  EXPECT_EQ(Texts(answerer.boxes()), kOneFormatMessage);
  EXPECT_EQ(Results(f), kResultsAtStart);
  EXPECT_TRUE(HasFocusWithTextSelected(f.Edit11));
}

TEST_F(ActionsTest, AgeWithATrailingBlankWritesNothing) {
  TForm1& f = form();
  struct Row {
    const char* name;
    QLineEdit* edit;
    const char* text;
  };
  // Cleaned, "35 " would lie outside the table and "7 " inside it.
  const Row rows[] = {
      {"weeks", f.Edit3, "12 "},
      {"days", f.Edit8, "3 "},
      {"years", f.Edit7, "35 "},
      {"months", f.Edit9, "7 "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (QLineEdit* e : {f.Edit3, f.Edit8, f.Edit7, f.Edit9}) {
      e->setText(e == f.Edit3 ? QStringLiteral("12") : e == f.Edit7 ? QStringLiteral("35")
                                                                   : QStringLiteral("0"));
    }
    row.edit->setText(QLatin1String(row.text));
    state_.GestationalAge = 99;
    state_.MaternalAge = 77;
    ModalAnswerer answerer;
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(Texts(answerer.boxes()), kOneFormatMessage);
    EXPECT_EQ(f.Edit6->text().toStdString(), "200");
    EXPECT_EQ(f.Label11->text().toStdString(), "Table used");
    EXPECT_EQ(state_.GestationalAge, 99);
    EXPECT_EQ(state_.MaternalAge, 77);
    EXPECT_TRUE(HasFocusWithTextSelected(row.edit));
  }
}

TEST_F(ActionsTest, FocusGoesToTheFirstFaultyFieldWithItsTextSelected) {
  TForm1& f = form();
  struct Row {
    const char* name;
    std::vector<std::pair<QLineEdit*, const char*>> texts;
    QPushButton* button;
    std::vector<std::string> boxes;
    QWidget* focus;
  };
  const std::string format = "format error in datafield";
  const Row rows[] = {
      {"Z before F1: the first read", {{f.Edit1, "2x"}, {f.Edit4, "4,0"}}, f.Button2,
       {format, format}, f.Edit4},
      {"a fault, then division by zero", {{f.Edit10, "0.5x"}}, f.Button2,
       {format, "Floating point division by zero."}, f.Edit10},
      {"a second point", {{f.Edit2, "3.0.0"}}, f.Button2, {format}, f.Edit2},
      {"months, then years: the first read", {{f.Edit9, "x"}, {f.Edit7, "3 5"}}, f.Button4,
       {format, format}, f.Edit7},
      {"no fault: the button keeps it", {}, f.Button2, {}, f.Button2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (Field field : {Field::Edit1, Field::Edit2, Field::Edit4, Field::Edit10, Field::Edit7,
                        Field::Edit9}) {
      f.FieldEdit(field)->setText(QLatin1String(InitialText(field).data()));
    }
    for (const auto& [edit, text] : row.texts) edit->setText(QLatin1String(text));
    ModalAnswerer answerer;
    QTest::mouseClick(row.button, Qt::LeftButton);
    EXPECT_EQ(Texts(answerer.boxes()), row.boxes);
    if (auto* edit = qobject_cast<QLineEdit*>(row.focus)) {
      ASSERT_TRUE(HasFocusWithTextSelected(edit));
      // What the user types next replaces the faulty text.
      QTest::keyClicks(edit, QStringLiteral("17"));
      EXPECT_EQ(edit->text().toStdString(), "17");
    } else {
      f.activateWindow();
      EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == row.focus; }, 2000));
    }
  }
}


// The save dialog opens in the tables' folder when it is writable: the
// results file chosen over T21risk.txt, and the dialog's replace question
// answered yes, once destroyed the table.
TEST(StartUpTest, TheResultsFileIsNeverWrittenOverATable) {
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/Tabellen-\u00e4\u00f6-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"T21risk.txt", "T18risk.txt", "T13risk.txt"}) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(NIPT_TABLE_DIR "/") + QLatin1String(name),
                            dir.filePath(QLatin1String(name))));
  }
  const QString table = dir.filePath(QStringLiteral("T21risk.txt"));
  const std::string before = ReadFile(table);
  const QString saved = QDir::currentPath();
  QDir::setCurrent(dir.path());
  AppState state;
  TForm1 form(state);
  {
    ModalAnswerer answerer;
    StartMainWindow(form);
    ASSERT_TRUE(answerer.boxes().isEmpty());
  }
  QTest::mouseClick(form.CheckBox1, Qt::LeftButton);
  {
    ModalAnswerer answerer([&](QWidget* box) {
      if (qobject_cast<QFileDialog*>(box)) return SaveAs(table)(box);
      if (auto* question = qobject_cast<QMessageBox*>(box); question && question->button(QMessageBox::Yes)) {
        question->button(QMessageBox::Yes)->click();  // "replace it?": yes
        return;
      }
      ModalAnswerer::PressOnlyButton(box);
    });
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    ASSERT_FALSE(answerer.boxes().isEmpty());
    // The box shows texts one byte a character: only the ASCII parts of the
    // name are compared.
    const std::string text = answerer.boxes().last().text.toStdString();
    EXPECT_TRUE(text.starts_with("The chosen file is the prior-risk table '")) << text;
    EXPECT_TRUE(text.ends_with(QDir::toNativeSeparators(QStringLiteral("/T21risk.txt")).toStdString() +
                               "': the results are never written over it."))
        << text;
  }
  EXPECT_FALSE(state.OutputOpen);
  EXPECT_EQ(ReadFile(table), before);
  // The table still answers its button.
  ModalAnswerer answerer;
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  EXPECT_TRUE(answerer.boxes().isEmpty());
  EXPECT_EQ(form.Label11->text().toStdString(), "T21 table");
  QDir::setCurrent(saved);
}

// Names that are not ASCII, of the folder and of the file: the window gives
// them on as UTF-8 (on Windows not in the ANSI code page).
TEST_F(ActionsTest, ResultsFileFromTickToCloseBox) {
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/Ergebnisse-M\u00fcller-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  TForm1& f = form();
  QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
  EXPECT_TRUE(state_.OutputRequested);
  EXPECT_FALSE(state_.OutputOpen);
  {
    ModalAnswerer answerer(SaveAs(dir.filePath(QStringLiteral("\u00c4rztin"))));
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.first().title.toStdString(), "Save results as file, enter filename");
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    EXPECT_EQ(answerer.boxes().size(), 1);  // the file stays open: no second dialog
  }
  EXPECT_TRUE(state_.OutputOpen);
  EXPECT_EQ(f.Edit5->text().toStdString(), InitialTexts()["posterior_p"]);

  // The close box ends the program; the file holds both records.
  QTimer::singleShot(0, [&] { f.close(); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(state_.OutputOpen);
  const std::string text = ReadFile(dir.filePath(QStringLiteral("\u00c4rztin.txt")));
  const std::size_t header = text.find("\r\n", text.find("\r\n") + 2) + 2;
  ASSERT_NE(header, std::string::npos);
  EXPECT_EQ(text.substr(header), FirstRecord() + FirstRecord());
}

TEST_F(ActionsTest, ExitClosesTheResultsFileAndEnds) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TForm1& f = form();
  f.CheckBox1->setFocus(Qt::TabFocusReason);
  QTest::keyClick(f.CheckBox1, Qt::Key_Space);
  {
    ModalAnswerer answerer(SaveAs(dir.filePath(QStringLiteral("exit.txt"))));
    f.Button2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Button2, Qt::Key_Return);
    ASSERT_EQ(answerer.boxes().size(), 1);
  }
  ASSERT_TRUE(state_.OutputOpen);
  QTimer::singleShot(0, [&] { QTest::mouseClick(f.Button1, Qt::LeftButton); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(state_.OutputOpen);
  const std::string text = ReadFile(dir.filePath(QStringLiteral("exit.txt")));
  EXPECT_TRUE(text.ends_with(std::string("Ptrisomy_p table$ gest_age mat_age\r\n") + FirstRecord()))
      << text;
}

TEST_F(ActionsTest, CancelledDialogStopsComputeWithIoError102) {
  TForm1& f = form();
  QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
  ModalAnswerer answerer([](QWidget* box) {
    if (auto* dialog = qobject_cast<QFileDialog*>(box)) {
      dialog->reject();
      return;
    }
    ModalAnswerer::PressOnlyButton(box);
  });
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  ASSERT_EQ(answerer.boxes().size(), 2);
  EXPECT_EQ(answerer.boxes()[1].text.toStdString(), "I/O error 102.");
  EXPECT_EQ(answerer.boxes()[1].icon, QMessageBox::Critical);
  EXPECT_EQ(f.Edit5->text().toStdString(), "NC");
  EXPECT_TRUE(state_.OutputRequested);
  EXPECT_FALSE(state_.OutputOpen);
}

}  // namespace
}  // namespace nipt::testing
