// NiptRisk: the post-test probability of trisomy after NIPT.

#include <csignal>

#include <QApplication>

#include "app/run.h"
#include "platform/standard_descriptors.h"

int main(int, char**) {
  nipt::platform::OpenClosedStandardDescriptors();
  // A write into a pipe whose reader has gone fails with EPIPE and is
  // reported like any failed write, instead of ending the program.
  std::signal(SIGPIPE, SIG_IGN);
  // The program reads no command line: Qt is given only a program name, so
  // that no argument can change the window either.
  static char name[] = "NiptRisk";
  static char* qtArgv[] = {name, nullptr};
  int qtArgc = 1;
  QApplication app(qtArgc, qtArgv);
  return nipt::RunNiptRisk();
}
