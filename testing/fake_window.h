#pragma once
// An in-memory window for driving the actions in tests: fields start at
// their initial texts, every message and save-dialog call is recorded, and
// the answers of the save dialog are scripted.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/window_port.h"

namespace nipt::testing {

class FakeWindow : public WindowPort {
 public:
  FakeWindow();

  FieldText ReadField(Field field) override {
    reads.push_back(field);
    return ToFieldText(texts_.at(field));
  }
  void WriteField(Field field, const std::string& text) override;
  bool IsChecked(CheckBox box) override { return checked_[box]; }
  std::string Label11Caption() override { return label11_; }
  void SetLabel11Caption(const std::string& caption) override { label11_ = caption; }
  void ShowMessage(const std::string& text) override;
  void ReportFaultyField(Field field) override { faultyFields.push_back(field); }
  std::optional<std::string> ShowSaveDialog(const std::string& title,
                                            const std::string& initialName) override;

  // Test controls.
  void Set(Field field, const std::string& text) { texts_[field] = text; }  // no change event
  std::string Text(Field field) const { return texts_.at(field); }
  void SetChecked(CheckBox box, bool checked) { checked_[box] = checked; }

  std::vector<std::string> messages;           // every ShowMessage, in order
  std::vector<Field> reads;                    // every ReadField, in order
  std::vector<Field> writes;                   // every WriteField, in order
  std::vector<Field> faultyFields;             // every ReportFaultyField, in order
  int edit6Changes = 0;                        // how often Edit6 really changed
  std::function<void()> onEdit6Change;         // wired to Edit6Change by tests that need it
  std::function<void(const std::string&)> onMessage;  // runs inside ShowMessage

  struct DialogCall {
    std::string title;
    std::string initialName;
  };
  std::vector<DialogCall> dialogCalls;
  std::deque<std::optional<std::string>> dialogAnswers;  // nullopt = cancel

 private:
  std::map<Field, std::string> texts_;
  std::map<CheckBox, bool> checked_;
  std::string label11_;
};

}  // namespace nipt::testing
