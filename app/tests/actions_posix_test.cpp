// The actions where POSIX alone can arrange the case: a named pipe or a
// device as a table or as the results file.

#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "results_file_answers.h"
#include "window_fixture.h"

namespace nipt::testing {
namespace {

// A table that is not a regular file once held the start-up for ever (a
// named pipe in open, /dev/zero in read): the window never appeared. Now it
// is reported as a missing table is, and the window opens.
TEST(StartUpTest, TableThatIsNotARegularFileIsReportedAndTheWindowOpens) {
  const struct {
    const char* name;
    std::function<bool(const QString& path)> make;
    const char* text;
  } rows[] = {
      {"named pipe",
       [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
       "table file 'T21risk.txt' is a named pipe, not a regular file."},
      {"link to /dev/zero",
       [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); },
       "table file 'T21risk.txt' is a character device, not a regular file."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(row.make(dir.filePath(QStringLiteral("T21risk.txt"))));
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    AppState state;
    TForm1 form(state);
    {
      ModalAnswerer answerer;
      StartMainWindow(form);
      ASSERT_EQ(answerer.boxes().size(), 1);
      EXPECT_EQ(answerer.first().text.toStdString(), row.text);
      EXPECT_EQ(answerer.first().icon, QMessageBox::Critical);
    }
    QDir::setCurrent(saved);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle().toStdString(),
              "program to compute NIPT post test probability of trisomy");
    EXPECT_EQ(state.T21Table.at(1, 2), 0);
  }
}

// A named pipe chosen in the dialog once froze the window in open(). The
// dialog asks before replacing what is there; the answer is yes.
using ActionsTest = WindowTest;

TEST_F(ActionsTest, NamedPipeAsResultsFileIsReportedAndTheWindowGoesOn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pipe = dir.filePath(QStringLiteral("pipe.txt"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  TForm1& f = form();
  QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
  {
    const auto saveAs = SaveAs(pipe);
    ModalAnswerer answerer([&saveAs](QWidget* box) {
      auto* question = qobject_cast<QMessageBox*>(box);
      if (question && question->button(QMessageBox::Yes)) {
        QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton);
        return;
      }
      saveAs(box);
    });
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    ASSERT_EQ(answerer.boxes().size(), 3);  // the dialog, the question to replace, the error
    EXPECT_EQ(answerer.boxes()[2].text.toStdString(),
              "The chosen file is a named pipe, not a regular file.");
    EXPECT_EQ(answerer.boxes()[2].icon, QMessageBox::Critical);
  }
  EXPECT_EQ(f.Edit5->text().toStdString(), "NC");
  EXPECT_TRUE(state_.OutputRequested);
  EXPECT_FALSE(state_.OutputOpen);

  // The next Compute asks again, and a regular file takes the record.
  {
    ModalAnswerer answerer(SaveAs(dir.filePath(QStringLiteral("r.txt"))));
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    ASSERT_EQ(answerer.boxes().size(), 1);
  }
  EXPECT_TRUE(state_.OutputOpen);
  EXPECT_TRUE(ReadFile(dir.filePath(QStringLiteral("r.txt"))).ends_with(FirstRecord()));
}

}  // namespace
}  // namespace nipt::testing
