#include "platform/user_locale.h"

#include <clocale>

namespace nipt::platform {

void UseUserLocale() { std::setlocale(LC_ALL, ""); }

}  // namespace nipt::platform
