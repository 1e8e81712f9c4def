#include "tables/risk_table_file.h"

#include <stdexcept>

namespace nipt {

void LoadRiskTable(const std::string&, RiskTable&, int, int) {
  throw std::logic_error("LoadRiskTable not built yet");
}

void LoadStartupTables(AppState&) {}

}  // namespace nipt
