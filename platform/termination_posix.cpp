#include "platform/termination.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nipt::platform {
namespace {

constexpr int kTerminatingSignals[] = {SIGTERM, SIGINT, SIGHUP};
void (*gCleanup)() = nullptr;

extern "C" void OnTerminatingSignal(int signal) {
  const int savedErrno = errno;
  if (gCleanup) gCleanup();
  // Ends the program as the signal would have: the parent sees which one.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = savedErrno;
}

static_assert(sizeof(sigset_t) <= 256, "TerminationHeldOff keeps the mask");

}  // namespace

void CleanUpOnTermination(void (*cleanup)()) {
  if (gCleanup) return;
  gCleanup = cleanup;
  for (int s : kTerminatingSignals) {
    struct sigaction old {};
    ::sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigfillset(&action.sa_mask);
    ::sigaction(s, &action, nullptr);
  }
}

TerminationHeldOff::TerminationHeldOff() {
  sigset_t set, old;
  sigemptyset(&set);
  for (int s : kTerminatingSignals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &old);
  std::memcpy(saved_, &old, sizeof old);
}

TerminationHeldOff::~TerminationHeldOff() {
  sigset_t old;
  std::memcpy(&old, saved_, sizeof old);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void RemoveFileNow(const char* path) { ::unlink(path); }

}  // namespace nipt::platform
