// NiptRisk: the post-test probability of trisomy after NIPT.

#include <QApplication>

#include "app/run.h"

int main(int, char**) {
  // The program reads no command line: Qt is given only a program name, so
  // that no argument can change the window either.
  static char name[] = "NiptRisk";
  static char* qtArgv[] = {name, nullptr};
  int qtArgc = 1;
  QApplication app(qtArgc, qtArgv);
  return nipt::RunNiptRisk();
}
