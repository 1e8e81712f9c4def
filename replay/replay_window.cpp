#include "replay/replay_window.h"

#include "tables/prior_risk.h"

namespace nipt::replay {

ReplayWindow::ReplayWindow() { Reset(); }

namespace {

constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::Edit13) + 1;

const std::array<std::string_view, kFieldCount>& InitialTexts() {
  static const std::array<std::string_view, kFieldCount> texts = [] {
    std::array<std::string_view, kFieldCount> all;
    for (std::size_t f = 0; f < all.size(); ++f) all[f] = InitialText(static_cast<Field>(f));
    return all;
  }();
  return texts;
}

}  // namespace

void ReplayWindow::Reset() {
  static_assert(kFieldCount == kFields);
  shown_ = InitialTexts();
  checked_ = {};
  if (captionSet_) label11_.assign(kLabel11InitialCaption);
  captionSet_ = false;
  messages_.clear();
  faulty_.reset();
}

void ReplayWindow::WriteField(Field field, const std::string& text) {
  if (shown_[Index(field)] == text) return;
  std::string& own = texts_[Index(field)];
  own = text;
  shown_[Index(field)] = own;
  if (field == Field::Edit6) Edit6Change(*this);
}

}  // namespace nipt::replay
