#include "replay/replay_window.h"

#include "tables/prior_risk.h"

namespace nipt::replay {

ReplayWindow::ReplayWindow() { Reset(); }

void ReplayWindow::Reset() {
  stale_ |= changed_;
  changed_ = 0;
  checked_ = {};
  if (captionSet_) label11_.assign(kLabel11InitialCaption);
  captionSet_ = false;
  messages_.clear();
  faulty_.reset();
}

void ReplayWindow::WriteField(Field field, const std::string& text) {
  if (Held(field) == text) return;
  texts_[Index(field)] = text;
  changed_ |= Bit(field);
  if (field == Field::Edit6) Edit6Change(*this);
}

}  // namespace nipt::replay
