#pragma once
// A time as its UTC calendar fields: gmtime_r on POSIX, gmtime_s on Windows.

#include <ctime>

namespace nipt::platform {

std::tm UtcOf(std::time_t time);

}  // namespace nipt::platform
