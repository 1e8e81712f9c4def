#include "tables/prior_risk.h"

namespace nipt {

void LookupPriorRisk(AppState&, WindowPort&, const RiskTable&, int, int, std::string_view) {}
void Button3Click(AppState&, WindowPort&) {}
void Button4Click(AppState&, WindowPort&) {}
void Button5Click(AppState&, WindowPort&) {}
void Edit6Change(WindowPort&) {}

}  // namespace nipt
