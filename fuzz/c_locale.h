#pragma once
// The "C" locale for the references' strtold_l and snprintf, whatever the
// process locale is.

#include <locale.h>

namespace nipt::fuzz {

inline locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

}  // namespace nipt::fuzz
