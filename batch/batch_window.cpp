#include "batch/batch_window.h"

#include "tables/prior_risk.h"

namespace nipt::batch {

BatchWindow::BatchWindow() { Reset(); }

void BatchWindow::Reset() {
  for (std::size_t f = 0; f < kFields; ++f) texts_[f].assign(InitialText(static_cast<Field>(f)));
  checked_ = {};
  label11_.assign(kLabel11InitialCaption);
  messages_.clear();
}

void BatchWindow::WriteField(Field field, const std::string& text) {
  std::string& held = texts_[Index(field)];
  if (held == text) return;
  held = text;
  if (field == Field::Edit6) Edit6Change(*this);
}

}  // namespace nipt::batch
