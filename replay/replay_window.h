#pragma once
// The window as the batch program holds it for one sample: the line's texts
// in the fields, the messages the actions show collected instead of shown.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_port.h"

namespace nipt::replay {

class ReplayWindow final : public WindowPort {
 public:
  ReplayWindow();
  // A field may show a text that it does not own (Type): never copied.
  ReplayWindow(const ReplayWindow&) = delete;
  ReplayWindow& operator=(const ReplayWindow&) = delete;

  // Back to the window as it stands at start-up: initial texts, "Table used",
  // both boxes unticked, no messages.
  void Reset();
  // Puts a text into a field as typing would, but without the change event.
  void Set(Field field, std::string_view text) {
    std::string& own = texts_[Index(field)];
    own.assign(text);
    shown_[Index(field)] = own;
  }
  // The same without a copy: the field shows text itself, which must stay
  // as it is until the next Reset. A sample's texts are typed so.
  void Type(Field field, std::string_view text) { shown_[Index(field)] = text; }
  std::string_view Text(Field field) const { return shown_[Index(field)]; }
  void SetChecked(CheckBox box, bool checked) { checked_[Index(box)] = checked; }
  // Every text ShowMessage was given since Reset, in order.
  const std::vector<std::string>& Messages() const { return messages_; }

  FieldText ReadField(Field field) override { return ToFieldText(shown_[Index(field)]); }
  // A changed Edit6 runs Edit6Change, as in the window.
  void WriteField(Field field, const std::string& text) override;
  bool IsChecked(CheckBox box) override { return checked_[Index(box)]; }
  std::string Label11Caption() override { return label11_; }
  // The same, without a copy: the caption every record names.
  const std::string& Label11() const { return label11_; }
  void SetLabel11Caption(const std::string& caption) override {
    label11_ = caption;
    captionSet_ = true;
  }
  void ShowMessage(const std::string& text) override { messages_.push_back(text); }
  // The first field reported at fault since Reset, and its text then: the
  // place a failed line's status names.
  void ReportFaultyField(Field field) override {
    if (!faulty_) {
      faulty_ = field;
      faultyText_ = shown_[Index(field)];
    }
  }
  const std::optional<Field>& FaultyField() const { return faulty_; }
  const std::string& FaultyText() const { return faultyText_; }
  // No results file is ever requested here, so Compute never asks for one.
  std::optional<std::string> ShowSaveDialog(const std::string&, const std::string&) override {
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kFields = static_cast<std::size_t>(Field::Edit13) + 1;
  static std::size_t Index(Field field) { return static_cast<std::size_t>(field); }
  static std::size_t Index(CheckBox box) { return static_cast<std::size_t>(box); }

  // What each field shows: its initial text, a typed one, or the copy in
  // texts_ that Set or WriteField made. Reset only points every field at
  // its initial text again.
  std::array<std::string_view, kFields> shown_;
  std::array<std::string, kFields> texts_;
  std::array<bool, 2> checked_{};
  std::string label11_;
  bool captionSet_ = true;  // SetLabel11Caption since Reset
  std::vector<std::string> messages_;
  std::optional<Field> faulty_;
  std::string faultyText_;
};

}  // namespace nipt::replay
