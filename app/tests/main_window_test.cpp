// The main window as the user meets it: layout and texts, keyboard focus,
// which keys run which button, the two boxes, and the ways the program ends.

#include <array>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include "app/app_title.h"
#include "app/fonts.h"
#include "core/errors.h"
#include "testing/worked_cases.h"
#include "window_fixture.h"

namespace nipt::testing {
namespace {

// One control as designed. Scaled turns the four lengths into screen pixels: at 96 dpi the scale
// is 96/120 = 0.8, so a button 75 wide is shown 60 wide.
struct ControlRow {
  const char* name;
  int left, top, width, height;  // designed, at 120 dpi; width 0: follows the text
  const char* text;
};

// The designed window, control by control, in tab order.
const ControlRow kFocusable[] = {
    {"Button1", 496, 88, 75, 25, "Exit"},
    {"Edit1", 240, 16, 49, 24, "2"},
    {"Edit2", 240, 56, 49, 24, "30"},
    {"Edit4", 240, 176, 49, 24, "4.0"},
    {"Button2", 360, 88, 75, 25, "Compute"},
    {"Edit5", 360, 48, 97, 24, "NC"},
    {"Edit6", 240, 136, 49, 24, "200"},
    {"Edit10", 240, 96, 49, 24, "0.5"},
    {"CheckBox1", 496, 48, 103, 18, "output to file"},
    {"Edit3", 240, 216, 41, 24, "12"},
    {"Edit7", 240, 256, 41, 24, "35"},
    {"Button3", 376, 208, 145, 25, " A priori risk for T21"},
    {"Button4", 376, 248, 145, 25, " A priori risk for T18"},
    {"Button5", 376, 288, 145, 25, " A priori risk for T13"},
    {"Edit8", 296, 216, 33, 24, "0"},
    {"Edit9", 296, 256, 33, 24, "0"},
    {"Edit11", 304, 136, 33, 24, "0"},
    {"CheckBox2", 304, 168, 132, 18, "Add aditional risk"},
    {"Edit12", 552, 136, 65, 24, "1 in :"},
    {"Edit13", 552, 168, 65, 24, "Edit13"},
};

// Label12 and Label13 are left out here because their whole text is not fixed by the test, which
// checks them separately by position and by a non-empty text or a prefix.
const ControlRow kLabels[] = {
    {"Label1", 16, 16, 0, 0, "Lower limit fraction fetal DNA %"},
    {"Label2", 16, 56, 0, 0, "Upper limit fraction fetal DNA %"},
    {"Label9", 16, 96, 0, 0, "Variation coefficient %"},
    {"Label6", 16, 136, 0, 0, "A priori risk of trisomy  as 1 in :"},
    {"Label11", 16, 152, 0, 0, "Table used"},
    {"Label3", 16, 176, 0, 0, "Observed Z score"},
    {"Label5", 16, 216, 0, 0, "Gestational age (weeks / days)"},
    {"Label7", 16, 256, 0, 0, "Maternal age (years / month)"},
    {"Label4", 336, 16, 0, 0, "A posteriori Probability of Trisomy "},
    {"Label8", 464, 48, 0, 0, "%"},
    {"Label14", 344, 136, 0, 0, "% additional risk"},
    {"Label15", 456, 136, 0, 0, "Risk used 1 in:"},
    {"Label16", 456, 168, 0, 0, "Risk in %"},
    {"Label10", 512, 360, 0, 0, "rev 5-5-2014 windows"},
};

// Buttons and check boxes both match QAbstractButton. Any other widget gives a marker that no row
// expects, so a control of the wrong class fails the comparison.
QString TextOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return QStringLiteral("<no text>");
}

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, StartsWithoutBoxWithCaptionAndFocusOnExit) {
  // The streamed part is evaluated only when the expectation fails, that is when the list has an
  // entry, so front() is not called on an empty list.
  EXPECT_TRUE(startUpBoxes_.isEmpty()) << startUpBoxes_.front().text.toStdString();
  EXPECT_EQ(form().windowTitle().toStdString(),
            "program to compute NIPT post test probability of trisomy");
  // Button1 comes first in the tab order. The Tab walk and the test of keys right after start-up
  // both count on the focus being here.
  EXPECT_EQ(focused(), form().Button1);
  EXPECT_FALSE(state_.OutputRequested);
  EXPECT_FALSE(state_.OutputOpen);
}

// Finds the controls by object name under Canvas, so the names in the two tables have to stay
// equal to the object names set in the form.
TEST_F(MainWindowTest, EveryControlAtItsPlaceWithItsInitialText) {
  TForm1& f = form();
  for (const auto& row : kFocusable) {
    auto* w = f.Canvas->findChild<QWidget*>(QLatin1String(row.name));
    ASSERT_NE(w, nullptr) << row.name;
    EXPECT_EQ(TextOf(w).toStdString(), row.text) << row.name;
    EXPECT_EQ(w->geometry(), QRect(f.Scaled(row.left), f.Scaled(row.top), f.Scaled(row.width),
                                   f.Scaled(row.height)))
        << row.name;
    // A widget counts as visible only when its parents are shown too, so this also needs the
    // fixture to have shown the window.
    EXPECT_TRUE(w->isVisible()) << row.name;
  }
  for (const auto& row : kLabels) {
    auto* label = f.Canvas->findChild<QLabel*>(QLatin1String(row.name));
    ASSERT_NE(label, nullptr) << row.name;
    EXPECT_EQ(label->text().toStdString(), row.text) << row.name;
    EXPECT_EQ(label->pos(), QPoint(f.Scaled(row.left), f.Scaled(row.top))) << row.name;
    // Sized to the whole text, blanks included, in the font it is shown in.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << row.name;
    // Together with the width check above this rules out a label that is cut off as well as one
    // that is larger than its text needs.
    EXPECT_EQ(label->size(), label->sizeHint()) << row.name;
    EXPECT_EQ(label->font().family(), WindowFontFamily()) << row.name;
    // A label that took the focus would add a stop to the Tab walk, which has room for the entries
    // of kFocusable alone.
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus) << row.name;
  }
  EXPECT_FALSE(f.Label12->text().isEmpty());
  EXPECT_TRUE(f.Label13->text().startsWith(QLatin1String("for inquiries: ")));
  EXPECT_EQ(f.Label12->pos(), QPoint(f.Scaled(8), f.Scaled(336)));
  EXPECT_EQ(f.Label13->pos(), QPoint(f.Scaled(8), f.Scaled(360)));
  EXPECT_FALSE(f.CheckBox1->isChecked());
  EXPECT_FALSE(f.CheckBox2->isChecked());
}

// Where two fields share one label, the name adds the unit: Edit3 ends in ", weeks" and Edit8 in
// ", days". The blank that ends Label4's text is not part of Edit5's name, but the double blank
// inside Label6's text is kept for Edit6.
TEST_F(MainWindowTest, FieldsAreNamedByTheirLabelsForScreenReaders) {
  TForm1& f = form();
  const struct {
    QLineEdit* edit;
    const char* name;
  } rows[] = {
      {f.Edit1, "Lower limit fraction fetal DNA %"},
      {f.Edit2, "Upper limit fraction fetal DNA %"},
      {f.Edit10, "Variation coefficient %"},
      {f.Edit6, "A priori risk of trisomy  as 1 in :"},
      {f.Edit4, "Observed Z score"},
      {f.Edit3, "Gestational age (weeks / days), weeks"},
      {f.Edit8, "Gestational age (weeks / days), days"},
      {f.Edit7, "Maternal age (years / month), years"},
      {f.Edit9, "Maternal age (years / month), months"},
      {f.Edit5, "A posteriori Probability of Trisomy"},
      {f.Edit11, "% additional risk"},
      {f.Edit12, "Risk used 1 in:"},
      {f.Edit13, "Risk in %"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.edit->accessibleName().toStdString(), row.name)
        << row.edit->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, WindowScaledFrom120DpiWithItsFonts) {
  TForm1& f = form();
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
  EXPECT_DOUBLE_EQ(f.Scale(), dpi / 120);
  // The outer size and place count the frame (the offscreen platform
  // draws a thin one); the place scales with the screen like every length.
  EXPECT_EQ(f.frameGeometry(),
            QRect(f.Scaled(468), f.Scaled(216), f.Scaled(735), f.Scaled(436)));
  EXPECT_EQ(f.font().pixelSize(), f.Scaled(13));
  // QFont gives back the family that was asked for even when it is not installed. QFontInfo, used
  // further down, names the font really in use, which is why both are checked.
  EXPECT_EQ(f.Edit1->font().family(), WindowFontFamily());
  EXPECT_EQ(f.Edit5->font().family(), ResultFontFamily());
  EXPECT_EQ(f.Edit5->font().pixelSize(), f.Scaled(13));
  // The replacement fonts are really there, not some fallback.
  EXPECT_EQ(QFontInfo(f.Label1->font()).family(), WindowFontFamily());
  EXPECT_EQ(QFontInfo(f.Edit5->font()).family(), ResultFontFamily());
  EXPECT_TRUE(QFontInfo(f.Edit5->font()).fixedPitch());
  EXPECT_EQ(f.palette().color(QPalette::Window), f.palette().color(QPalette::Button));
}

TEST_F(MainWindowTest, SmallerWindowScrollsInsteadOfMovingControls) {
  TForm1& f = form();
  // The position is relative to the parent widget, so scrolling leaves it unchanged; a layout that
  // moved the button would not.
  const QPoint computeAt = f.Button2->pos();
  EXPECT_FALSE(f.ScrollArea->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(f.ScrollArea->verticalScrollBar()->isVisible());
  // Smaller than the designed frame of 735 by 436 in both directions, so both scroll bars are
  // needed.
  f.resize(f.Scaled(300), f.Scaled(200));
  // Gives the event loop time to handle the resize before the scroll bars are looked at.
  QTest::qWait(20);
  EXPECT_TRUE(f.ScrollArea->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(f.ScrollArea->verticalScrollBar()->isVisible());
  EXPECT_EQ(f.Button2->pos(), computeAt);
  EXPECT_EQ(f.Button2->size(), QSize(f.Scaled(75), f.Scaled(25)));
}

TEST_F(MainWindowTest, TabAndShiftTabFollowTheTabOrderAndWrap) {
  ModalAnswerer answerer;
  const int n = static_cast<int>(std::size(kFocusable));
  // The focus starts on index 0. With 20 entries, Tab 1 reaches index 1 and Tab 20 reaches 20 % 20
  // = 0, which is Button1 again.
  for (int i = 1; i <= n; ++i) {
    Press(Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName().toStdString(), kFocusable[i % n].name) << "Tab " << i;
  }
  // Starts from Button1 again, so the first Shift+Tab has to wrap back to the last entry, Edit13,
  // and the last one ends on Button1.
  for (int i = n - 1; i >= 0; --i) {
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused()->objectName().toStdString(), kFocusable[i].name) << "Shift+Tab " << i;
  }
  EXPECT_TRUE(answerer.boxes().isEmpty());
}

TEST_F(MainWindowTest, TabStepsNamedInTheDesign) {
  TForm1& f = form();
  struct Step {
    const char* name;
    QWidget* from;
    QWidget* to;
  } steps[] = {
      {"Edit13 to Exit", f.Edit13, f.Button1},
      {"Edit4 to Compute", f.Edit4, f.Button2},
      {"Compute to Edit5", f.Button2, f.Edit5},
  };
  for (const auto& step : steps) {
    // Each step sets its own starting point, so a wrong step does not upset the next one, as it
    // would in a continuous walk.
    step.from->setFocus(Qt::OtherFocusReason);
    Press(Qt::Key_Tab);
    EXPECT_EQ(focused(), step.to) << step.name;
  }
}

struct KeyRow {
  const char* name;
  int key;  // 0: mouse click
  Qt::KeyboardModifiers modifiers;
};

// No input is typed: the results come from the texts the window starts with, and each way of
// pressing the button has to give the same three values.
TEST_F(MainWindowTest, ComputeRunsOnClickSpaceAndEnter) {
  TForm1& f = form();
  const KeyRow rows[] = {
      {"mouse click", 0, Qt::NoModifier},
      {"Space", Qt::Key_Space, Qt::NoModifier},
      {"Return", Qt::Key_Return, Qt::NoModifier},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
  };
  for (const auto& row : rows) {
    // Overwrites the results so that values left by the row before cannot pass for a new
    // computation.
    for (QLineEdit* e : {f.Edit5, f.Edit12, f.Edit13}) e->setText(QStringLiteral("x"));
    ModalAnswerer answerer;
    if (row.key == 0) {
      QTest::mouseClick(f.Button2, Qt::LeftButton);
    } else {
      // A widget gets the keyboard focus only in the active window, so the window is activated
      // before the button is focused.
      f.activateWindow();
      f.Button2->setFocus(Qt::TabFocusReason);
      QTest::keyClick(f.Button2, static_cast<Qt::Key>(row.key), row.modifiers);
    }
    EXPECT_TRUE(answerer.boxes().isEmpty())
        << row.name << ": " << answerer.first().text.toStdString();
    // The order Edit12, Edit5, Edit13 has to match the order in which Shown() gives the expected
    // texts.
    const std::array<std::string, 3> shown = {f.Edit12->text().toStdString(), f.Edit5->text().toStdString(),
                                              f.Edit13->text().toStdString()};
    EXPECT_EQ(shown, WorkedCases::Get("worked-a-initial-texts").Shown()) << row.name;
  }
}

// Return, Enter and Escape must not reach a button through the dialog habit of default and cancel
// buttons. Compute reacts to Enter only while it has the focus itself.
TEST_F(MainWindowTest, EnterOutsideAButtonRunsNothing) {
  TForm1& f = form();
  QSignalSpy clicks2(f.Button2, &QPushButton::clicked);
  QSignalSpy clicks1(f.Button1, &QPushButton::clicked);
  ModalAnswerer answerer;
  // The element type is spelled out because the list mixes line edits and check boxes, from which
  // no common pointer type would be deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{f.Edit4, f.Edit13, f.CheckBox1, f.CheckBox2}) {
    w->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Return);
    Press(Qt::Key_Enter, Qt::KeypadModifier);
    Press(Qt::Key_Escape);
  }
  EXPECT_EQ(clicks1.count(), 0);
  EXPECT_EQ(clicks2.count(), 0);
  EXPECT_TRUE(answerer.boxes().isEmpty());
  // The start text is still there, so no computation wrote a result by a way that the click
  // counters do not see.
  EXPECT_EQ(f.Edit5->text().toStdString(), "NC");
  EXPECT_FALSE(f.CheckBox1->isChecked());
  EXPECT_FALSE(f.CheckBox2->isChecked());
}

TEST_F(MainWindowTest, ErrorEndingAnActionIsShownInTheErrorBox) {
  TForm1& f = form();
  bool after = false;
  ModalAnswerer answerer;
  // Dispatch is the boundary for errors: it runs the action, and an exception leaving the action
  // ends up in a box instead of reaching the caller.
  f.Dispatch([&] {
    f.Port().WriteField(Field::Edit1, "7");
    throw FileError(2);
    after = true;  // never reached
  });
  // An assertion rather than an expectation, because first() below needs a box to have been seen.
  ASSERT_EQ(answerer.boxes().size(), 1);
  const SeenBox& box = answerer.first();
  // FileError(2) carries "File not found"; the full stop is added for the box, as its last letter
  // lies above the dot.
  EXPECT_EQ(box.text.toStdString(), "File not found.");
  EXPECT_EQ(box.title, ApplicationTitle());
  // The literal is needed besides the comparison above, which would also hold if both titles were
  // empty.
  EXPECT_EQ(box.title.toStdString(), "app_tests");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
  EXPECT_FALSE(box.stillOpenAfterAnswer);
  // What the action did before the error stays; the window goes on.
  EXPECT_EQ(f.Edit1->text().toStdString(), "7");
  EXPECT_FALSE(after);
  EXPECT_TRUE(f.isVisible());
}

TEST_F(MainWindowTest, CtrlCInABoxCopiesCaptionTextAndButton) {
  TForm1& f = form();
  QString copied;
  // This answer takes the place of the usual one, so it has to close the box itself at the end;
  // otherwise the modal box would stay open and Dispatch would not return.
  ModalAnswerer answerer([&copied](QWidget* box) {
    // Emptied first, so that text from an earlier copy cannot pass for this one.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    copied = QGuiApplication::clipboard()->text();
    ModalAnswerer::PressOnlyButton(box);
  });
  f.Dispatch([] { throw FileError(2); });
  ASSERT_EQ(answerer.boxes().size(), 1);
  // The copied text has four of these rules, with the caption, the message and the button text
  // between them, and every line ends in a newline, the last one included.
  const QString rule = QStringLiteral("---------------------------\n");
  EXPECT_EQ(copied.toStdString(),
            (rule + ApplicationTitle() + "\n" + rule + "File not found.\n" + rule + "OK\n" + rule)
                .toStdString());
}

// A field write inside an action can run a change handler through a nested Dispatch. That inner
// call shows the error and returns normally, so the outer action learns of it only by asking for
// the pending error.
TEST_F(MainWindowTest, ErrorOfAChangeHandlerStopsTheActionThatWroteTheField) {
  TForm1& f = form();
  bool after = false;
  ModalAnswerer answerer;
  f.Dispatch([&] {
    // What Edit6Change would do if it failed, run the way a write runs it.
    f.Dispatch([] { throw MathError("Invalid floating point operation"); });
    // Throws the kept error again and so ends the outer action. The error has already been shown,
    // which is why one box is expected and not two.
    f.RethrowPendingError();
    after = true;
  });
  ASSERT_EQ(answerer.boxes().size(), 1);
  EXPECT_EQ(answerer.first().text.toStdString(), "Invalid floating point operation.");
  EXPECT_FALSE(after);
}

// One way of closing the message box. Every row opens a new box with a new answerer, so the count
// of one holds for each row by itself.
struct MessageAnswerRow {
  const char* name;
  ModalAnswerer::Answer answer;
};

TEST_F(MainWindowTest, MessageBoxShowsTheTextUnchangedWithOnlyOk) {
  const MessageAnswerRow rows[] = {
      {"OK clicked", ModalAnswerer::PressOnlyButton},
      {"Enter", ModalAnswerer::PressKey(Qt::Key_Return)},
      {"Esc", ModalAnswerer::PressKey(Qt::Key_Escape)},
  };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const auto& row : rows) {
    ModalAnswerer answerer(row.answer);
    // The text ends in a letter, where an error box would add a full stop. Comparing it unchanged
    // shows that messages do not pass through that rule.
    form().Port().ShowMessage("format error in datafield");
    ASSERT_EQ(answerer.boxes().size(), 1) << row.name;
    const SeenBox& box = answerer.first();
    EXPECT_EQ(box.text.toStdString(), "format error in datafield") << row.name;
    EXPECT_EQ(box.title, ApplicationTitle()) << row.name;
    EXPECT_EQ(box.icon, QMessageBox::NoIcon) << row.name;
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")}) << row.name;
    EXPECT_FALSE(box.stillOpenAfterAnswer) << row.name;
    // The centre of a rectangle is in whole pixels, so a distance of 2, across and down added
    // together, allows for rounding.
    EXPECT_LE((box.geometry.center() - screen.center()).manhattanLength(), 2) << row.name;
  }
}

// Label11 shows whether the change handler ran, since the handler sets it to "manual". The caption
// is set to something else before a step so that a run, or its absence, can be seen.
TEST_F(MainWindowTest, Edit6ChangeRunsOnARealChangeOnly) {
  TForm1& f = form();
  QSignalSpy changes(f.Edit6, &QLineEdit::textChanged);
  ModalAnswerer answerer;

  f.Port().SetLabel11Caption("T21 table");
  // QLineEdit sends textChanged only when the text differs, so writing the same "200" leaves the
  // caption of a table lookup in place.
  f.Port().WriteField(Field::Edit6, "200");  // the text it holds
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(f.Label11->text().toStdString(), "T21 table");

  f.Port().WriteField(Field::Edit6, "250");
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(f.Label11->text().toStdString(), "manual");

  f.Port().SetLabel11Caption("T18 table");
  f.Edit6->setFocus(Qt::OtherFocusReason);  // a Tab would select the whole text
  // Puts the cursor behind "250", so that typing 5 gives "2505" wherever the cursor was before.
  QTest::keyClick(f.Edit6, Qt::Key_End);
  QTest::keyClick(f.Edit6, Qt::Key_5);
  EXPECT_EQ(f.Edit6->text().toStdString(), "2505");
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(f.Label11->text().toStdString(), "manual");

  // A key that changes nothing is no change either.
  f.Port().SetLabel11Caption("T13 table");
  // The cursor already stands at the end; the key reaches the field but leaves its text, and so
  // the caption, alone.
  QTest::keyClick(f.Edit6, Qt::Key_Right);
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(f.Label11->text().toStdString(), "T13 table");
  EXPECT_TRUE(answerer.boxes().isEmpty());
}

// Runs the real event loop with `step` queued, and gives its exit code;
// -1 when it did not end within a few seconds.
int RunLoopWith(const std::function<void()>& step) {
  // A zero timer fires once exec is running. Calling the step directly would be too early, because
  // a request to quit has no effect on a loop that has not started.
  QTimer::singleShot(0, step);
  QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });
  return QApplication::exec();
}

TEST_F(MainWindowTest, SpaceOrEnterRightAfterStartUpEnds) {
  const KeyRow rows[] = {{"Space", Qt::Key_Space, Qt::NoModifier},
                         {"Enter", Qt::Key_Return, Qt::NoModifier}};
  for (const auto& row : rows) {
    // Checked in each round, because the same window serves both rows and the second key also has
    // to land on Exit.
    ASSERT_EQ(focused(), form().Button1);
    ModalAnswerer answerer;
    EXPECT_EQ(RunLoopWith([&] { Press(row.key); }), 0) << row.name;
    EXPECT_TRUE(answerer.boxes().isEmpty()) << row.name;
    EXPECT_FALSE(state_.OutputOpen);
  }
}

TEST_F(MainWindowTest, CloseBoxEndsWithoutAQuestion) {
  ModalAnswerer answerer;
  // The code 0 tells a normal end from the -1 of the time limit, so the loop was ended by closing
  // the window.
  EXPECT_EQ(RunLoopWith([&] { form().close(); }), 0);
  EXPECT_TRUE(answerer.boxes().isEmpty());
}

}  // namespace
}  // namespace nipt::testing
