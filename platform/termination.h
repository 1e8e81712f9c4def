#pragma once
// Removing incomplete outputs when the program is ended from outside.
// POSIX: SIGTERM, SIGINT and SIGHUP (one the caller ignores, as under
// nohup, stays ignored), after which the program ends as the signal would
// have ended it. Windows, which has none of these: a console control
// handler (Ctrl+C, Ctrl+Break, the console closed, log-off, shut-down),
// after which the system ends the program.

namespace nipt::platform {

// Installs cleanup, once; it must be safe in a signal handler.
void CleanUpOnTermination(void (*cleanup)());

// While one lives, this thread's work is not cut by the clean-up: a file
// created and registered in its lifetime is either both or neither.
class TerminationHeldOff {
 public:
  TerminationHeldOff();
  ~TerminationHeldOff();
  TerminationHeldOff(const TerminationHeldOff&) = delete;
  TerminationHeldOff& operator=(const TerminationHeldOff&) = delete;

 private:
  unsigned char saved_[256];  // POSIX: the signal mask
};

// Removes the file, from the clean-up: safe in a signal handler, and on
// Windows also while the file is open (it is gone once it is closed).
void RemoveFileNow(const char* path);

}  // namespace nipt::platform
