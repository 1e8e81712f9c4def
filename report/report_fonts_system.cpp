#include "report/report_fonts.h"

namespace nipt::report {

// fontconfig finds them.
void RegisterReportFonts() {}

std::string ReportFontsSource() { return "Debian package fonts-dejavu-core"; }

}  // namespace nipt::report
