#pragma once
// The prior-risk lookup behind the three buttons, by bilinear interpolation
// of a risk table at the typed gestational and maternal age.

#include <string_view>

#include "core/app_state.h"
#include "core/window_port.h"

namespace nipt {

inline constexpr const char* kOutsideTableMessage =
    "no extrapolation possible, data outside table";

// Reads Edit3, Edit8 (weeks, days) and Edit7, Edit9 (years, months), stores
// the ages in state, interpolates and writes Edit6 and then Label11; ages
// outside the grid show kOutsideTableMessage instead.
void LookupPriorRisk(AppState& state, WindowPort& window, const RiskTable& table,
                     int lastColumn, int lastRow, std::string_view labelText);

void Button3Click(AppState& state, WindowPort& window);  // T21
void Button4Click(AppState& state, WindowPort& window);  // T18
void Button5Click(AppState& state, WindowPort& window);  // T13

// Runs on every change of Edit6's text: the prior risk is now the user's own.
void Edit6Change(WindowPort& window);

}  // namespace nipt
