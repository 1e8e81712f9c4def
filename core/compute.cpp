#include "core/compute.h"

#include <stdexcept>

namespace nipt {

ExtendedReal NormalUpperTail(ExtendedReal) { throw std::logic_error("not built yet"); }

void Button2Click(AppState&, WindowPort&, ResultsLogPort&, ComputeTrace*) {
  throw std::logic_error("Compute not built yet");
}

}  // namespace nipt
