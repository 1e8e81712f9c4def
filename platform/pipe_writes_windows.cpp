#include "platform/pipe_writes.h"

#include <windows.h>

namespace nipt::platform {

void WaitUntilWritable(int) { Sleep(1); }

void IgnoreBrokenPipes() {}

}  // namespace nipt::platform
