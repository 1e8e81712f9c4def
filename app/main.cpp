// NiptRisk: the post-test probability of trisomy after NIPT.

#include <QApplication>

#include "app/run.h"
#include "platform/binary_streams.h"
#include "platform/pipe_writes.h"
#include "platform/standard_descriptors.h"

int main(int, char**) {
  nipt::platform::OpenClosedStandardDescriptors();
  nipt::platform::IgnoreBrokenPipes();
  nipt::platform::UseBinaryFiles();
  // The program reads no command line: Qt is given only a program name, so
  // that no argument can change the window either.
  static char name[] = "NiptRisk";
  static char* qtArgv[] = {name, nullptr};
  int qtArgc = 1;
  QApplication app(qtArgc, qtArgv);
  return nipt::RunNiptRisk();
}
