#include "testing/fake_window.h"

#include <stdexcept>

namespace nipt::testing {

FakeWindow::FakeWindow() : label11_(kLabel11InitialCaption) {
  for (int f = static_cast<int>(Field::Edit1); f <= static_cast<int>(Field::Edit13); ++f) {
    texts_[static_cast<Field>(f)] = std::string(InitialText(static_cast<Field>(f)));
  }
  checked_[CheckBox::CheckBox1] = false;
  checked_[CheckBox::CheckBox2] = false;
}

void FakeWindow::WriteField(Field field, const std::string& text) {
  writes.push_back(field);
  if (texts_[field] == text) return;
  texts_[field] = text;
  if (field == Field::Edit6) {
    ++edit6Changes;
    if (onEdit6Change) onEdit6Change();
  }
}

void FakeWindow::ShowMessage(const std::string& text) {
  messages.push_back(text);
  if (onMessage) onMessage(text);
}

std::optional<std::string> FakeWindow::ShowSaveDialog(const std::string& title,
                                                      const std::string& initialName) {
  dialogCalls.push_back({title, initialName});
  if (dialogAnswers.empty()) throw std::logic_error("save dialog shown without a scripted answer");
  auto answer = dialogAnswers.front();
  dialogAnswers.pop_front();
  return answer;
}

}  // namespace nipt::testing
