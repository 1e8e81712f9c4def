#pragma once
// The application title: the caption of the message box and the error box.

#include <QString>

namespace nipt {

// The program file's name without its directory, cut before its first ".",
// every letter after the first in lower case; the first stays as it is.
//   "C:/PROGS/CALC.EXE" -> "Calc"   "/opt/bin/NiptRisk" -> "Niptrisk"
//   "calc.exe" -> "calc"            ".hidden" -> ""
QString ApplicationTitleFromPath(const QString& programFile);

// The title derived once at start-up, for everything that shows it.
const QString& ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace nipt
