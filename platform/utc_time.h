#pragma once
// A time as its UTC calendar fields: by the calendar's arithmetic on POSIX,
// gmtime_s on Windows.

#include <ctime>

namespace nipt::platform {

std::tm UtcOf(std::time_t time);

}  // namespace nipt::platform
