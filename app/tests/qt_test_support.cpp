#include "qt_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "app/run.h"

namespace nipt::testing {

namespace {

// A box left open by a test that did not expect it fails that test and is
// closed, instead of hanging the run.
constexpr int kBoxTimeoutMs = 5000;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    app_ = new QApplication(argc, argv);
    PrepareApplication();
    watchdog_ = new QTimer;
    watchdog_->setInterval(100);
    QObject::connect(watchdog_, &QTimer::timeout, [this] { Watch(); });
    watchdog_->start();
  }
  void TearDown() override {
    delete watchdog_;
    delete app_;
  }

 private:
  void Watch() {
    QWidget* box = QApplication::activeModalWidget();
    if (box != watched_) {
      watched_ = box;
      open_.start();
      return;
    }
    if (box && open_.elapsed() > kBoxTimeoutMs) {
      QString text = box->windowTitle();
      if (auto* mb = qobject_cast<QMessageBox*>(box)) text += QLatin1String(": ") + mb->text();
      ADD_FAILURE() << "a modal box was left open: " << text.toStdString();
      if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->done(0);
      else box->close();
      watched_ = nullptr;
    }
  }

  QApplication* app_ = nullptr;
  QTimer* watchdog_ = nullptr;
  QPointer<QWidget> watched_;
  QElapsedTimer open_;
};

[[maybe_unused]] auto* const registered =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

ModalAnswerer::ModalAnswerer(Answer answer) : timer_(new QTimer), answer_(std::move(answer)) {
  timer_->setInterval(10);
  QObject::connect(timer_, &QTimer::timeout, [this] { Poll(); });
  timer_->start();
}

ModalAnswerer::~ModalAnswerer() { delete timer_; }

const SeenBox& ModalAnswerer::first() const {
  static const SeenBox none;
  return boxes_.isEmpty() ? none : boxes_.front();
}

void ModalAnswerer::Poll() {
  QWidget* box = QApplication::activeModalWidget();
  if (!box || !box->isVisible()) return;
  // A box shown again once a question on top of it has closed is the same
  // box; one that is gone is forgotten, so the next may have its address.
  for (const QPointer<QWidget>& known : answered_) {
    if (known == box) return;
  }
  answered_.push_back(box);
  SeenBox seen;
  seen.seen = true;
  seen.className = QString::fromLatin1(box->metaObject()->className());
  seen.title = box->windowTitle();
  seen.geometry = box->frameGeometry();
  if (auto* mb = qobject_cast<QMessageBox*>(box)) {
    seen.text = mb->text();
    seen.icon = mb->icon();
    for (QAbstractButton* b : mb->buttons()) seen.buttons << b->text();
  }
  const qsizetype index = boxes_.size();
  boxes_.push_back(seen);
  // Answered from an event of its own: an answer that opens the next box (a
  // question of the dialog) leaves this timer free to see that one too.
  QPointer<QWidget> guard(box);
  QTimer::singleShot(0, timer_, [this, guard, index] {
    if (!guard) return;
    answer_(guard);
    boxes_[index].stillOpenAfterAnswer = guard && guard->isVisible();
  });
}

void ModalAnswerer::PressOnlyButton(QWidget* box) {
  if (auto* mb = qobject_cast<QMessageBox*>(box)) {
    const auto buttons = mb->buttons();
    if (buttons.size() == 1) {
      QTest::mouseClick(buttons.front(), Qt::LeftButton);
      return;
    }
  }
  if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->done(0);
}

ModalAnswerer::Answer ModalAnswerer::PressKey(int key) {
  return [key](QWidget* box) { QTest::keyClick(box, static_cast<Qt::Key>(key)); };
}

}  // namespace nipt::testing
