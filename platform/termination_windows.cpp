#include "platform/termination.h"

#include <windows.h>

#include <atomic>

namespace nipt::platform {
namespace {

std::atomic<void (*)()> gCleanup{nullptr};
// The handler runs on a thread of its own: it waits for a file being
// created and registered, and then holds the lock until the program ends.
SRWLOCK gLock = SRWLOCK_INIT;

BOOL WINAPI OnConsoleControl(DWORD) {
  AcquireSRWLockExclusive(&gLock);
  if (void (*cleanup)() = gCleanup.load()) cleanup();
  return FALSE;  // the next handler, the system's, ends the program
}

}  // namespace

// Not under the lock: it may be called while this thread holds it off.
void CleanUpOnTermination(void (*cleanup)()) {
  void (*none)() = nullptr;
  if (gCleanup.compare_exchange_strong(none, cleanup)) SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TerminationHeldOff::TerminationHeldOff() : saved_{} { AcquireSRWLockShared(&gLock); }

TerminationHeldOff::~TerminationHeldOff() { ReleaseSRWLockShared(&gLock); }

void RemoveFileNow(const char* path) {
  wchar_t wide[8192];
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, 8192);
  if (length > 0) DeleteFileW(wide);
}

}  // namespace nipt::platform
