#include "platform/user_locale.h"

#include <clocale>

namespace nipt::platform {

void UseUserLocale() {
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
}

}  // namespace nipt::platform
