#pragma once
// Qt for the window tests: one QApplication for the whole run, and a way to
// answer the modal boxes and dialogs that an action opens, so that no test
// ever waits for a user.

#include <functional>

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace nipt::testing {

// What a modal box looked like when it was answered.
struct SeenBox {
  bool seen = false;
  QString className;
  QString title;
  QString text;  // QMessageBox only
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QRect geometry;
  bool stillOpenAfterAnswer = false;
};

// While alive, answers each modal widget that opens: records it, then runs
// `answer` on it (by default a click on its only button). Every box opened
// while it lives is recorded in order.
class ModalAnswerer {
 public:
  using Answer = std::function<void(QWidget* box)>;
  explicit ModalAnswerer(Answer answer = PressOnlyButton);
  ~ModalAnswerer();
  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  const QList<SeenBox>& boxes() const { return boxes_; }
  const SeenBox& first() const;

  static void PressOnlyButton(QWidget* box);
  static Answer PressKey(int key);

 private:
  void Poll();
  class QTimer* timer_;
  Answer answer_;
  QList<SeenBox> boxes_;
  QList<QPointer<QWidget>> answered_;
};

}  // namespace nipt::testing
