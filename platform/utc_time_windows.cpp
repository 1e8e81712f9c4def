#include "platform/utc_time.h"

namespace nipt::platform {

std::tm UtcOf(std::time_t time) {
  std::tm utc{};
  gmtime_s(&utc, &time);
  return utc;
}

}  // namespace nipt::platform
