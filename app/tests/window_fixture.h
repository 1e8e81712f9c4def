#pragma once
// The real window, started as the program starts it, for driving it with
// keyboard and mouse events.

#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include "app/form.h"
#include "app/run.h"
#include "core/app_state.h"
#include "qt_test_support.h"

namespace nipt::testing {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program is started from the folder of the table files.
    savedDir_ = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(NIPT_TABLE_DIR));
    form_ = std::make_unique<TForm1>(state_);
    {
      ModalAnswerer answerer;
      StartMainWindow(*form_);
      startUpBoxes_ = answerer.boxes();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  void TearDown() override {
    form_.reset();
    QDir::setCurrent(savedDir_);
  }

  TForm1& form() { return *form_; }
  QWidget* focused() const { return QApplication::focusWidget(); }
  // A key pressed and released where the keyboard focus is.
  void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }

  AppState state_;
  std::unique_ptr<TForm1> form_;
  QList<SeenBox> startUpBoxes_;

 private:
  QString savedDir_;
};

}  // namespace nipt::testing
