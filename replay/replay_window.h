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

  // Back to the window as it stands at start-up: initial texts, "Table used",
  // both boxes unticked, no messages.
  void Reset();
  // Puts a text into a field as typing would, but without the change event.
  void Set(Field field, std::string_view text) {
    texts_[Index(field)].assign(text);
    changed_ |= Bit(field);
    stale_ &= ~Bit(field);
  }
  const std::string& Text(Field field) const { return Held(field); }
  void SetChecked(CheckBox box, bool checked) { checked_[Index(box)] = checked; }
  // Every text ShowMessage was given since Reset, in order.
  const std::vector<std::string>& Messages() const { return messages_; }

  FieldText ReadField(Field field) override { return ToFieldText(Held(field)); }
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
      faultyText_ = Held(field);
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
  static unsigned Bit(Field field) { return 1u << Index(field); }

  // A field's text, its initial one put back first when Reset left it stale.
  const std::string& Held(Field field) const {
    if (stale_ & Bit(field)) {
      texts_[Index(field)].assign(InitialText(field));
      stale_ &= ~Bit(field);
    }
    return texts_[Index(field)];
  }

  // Reset only marks the fields written since the last one (changed_) as
  // stale: their initial text goes back when one is read again, and most
  // are typed over first, so a sample copies each text once.
  mutable std::array<std::string, kFields> texts_;
  unsigned changed_ = ~0u;
  mutable unsigned stale_ = 0;
  std::array<bool, 2> checked_{};
  std::string label11_;
  bool captionSet_ = true;  // SetLabel11Caption since Reset
  std::vector<std::string> messages_;
  std::optional<Field> faulty_;
  std::string faultyText_;
};

}  // namespace nipt::replay
