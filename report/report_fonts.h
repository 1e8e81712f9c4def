#pragma once
// Where the report's fonts (DejaVu Sans, DejaVu Sans Mono) come from: the
// system's fonts where the system has them (Debian's fonts-dejavu-core),
// or the TTF files in the fonts folder beside the program where it has
// none (Windows). The build picks one of the two sides.

#include <string>

namespace nipt::report {

// Registers the fonts that come with the program with the running
// QGuiApplication's font database. Throws std::runtime_error when they
// should be there and are not.
void RegisterReportFonts();

// Where a missing font belongs, for the report's error.
std::string ReportFontsSource();

}  // namespace nipt::report
