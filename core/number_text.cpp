#include "core/number_text.h"

#include <stdexcept>

// Placeholder until the number text rules are built.
namespace nipt {

FieldText CleanField(const FieldText&, AppState&, MessagePort&) {
  throw std::logic_error("CleanField not built yet");
}
ExtendedReal ParseReal(const FieldText&) { throw std::logic_error("ParseReal not built yet"); }
std::int32_t ParseInteger(std::string_view) {
  throw std::logic_error("ParseInteger not built yet");
}
std::string FormatDisplayReal(ExtendedReal, int, int) {
  throw std::logic_error("FormatDisplayReal not built yet");
}
std::string FormatFileReal(ExtendedReal, int, int) {
  throw std::logic_error("FormatFileReal not built yet");
}

}  // namespace nipt
