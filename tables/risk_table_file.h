#pragma once
// Reading the three prior-risk tables from their text files at start-up.

#include <string>

#include "core/app_state.h"
#include "core/field_text.h"

namespace nipt {

// Reads the file into table: two header lines skipped, the corner token
// discarded, then rows x columns - 1 integer tokens in row-major order.
// Raises FileError for a file that cannot be opened or read, and
// ConversionError "'%s' is not a valid integer value" for a bad or missing
// token; the cells stored before a failure keep their values.
void LoadRiskTable(const std::string& fileName, RiskTable& table, int rows, int columns);

// The start-up loads, in order: "T21risk.txt" (26 x 9), "T18risk.txt"
// (26 x 11), "T13risk.txt" (18 x 7), from the current directory. Stops at
// the first error, which propagates.
void LoadStartupTables(AppState& state);

}  // namespace nipt
