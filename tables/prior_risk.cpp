#include "tables/prior_risk.h"

#include <stdexcept>
#include <string>

#include "core/errors.h"
#include "core/field_number.h"
#include "core/number_text.h"
#include "core/x87_control.h"

namespace nipt {

namespace {

// The first pair (i, i + 1), i from 2 to last - 1, with cell(i) <= age <= cell(i + 1).
template <typename Cell>
std::optional<int> FindPair(int last, ExtendedReal age, Cell cell) {
  for (int i = 2; i <= last - 1; ++i) {
    if (static_cast<ExtendedReal>(cell(i)) <= age && age <= static_cast<ExtendedReal>(cell(i + 1))) {
      return i;
    }
  }
  return std::nullopt;
}

ExtendedReal Fraction(ExtendedReal age, std::int32_t first, std::int32_t second) {
  return Div(Sub(age, first), static_cast<ExtendedReal>(CheckedSubtract(second, first)));
}

ExtendedReal Between(ExtendedReal a, ExtendedReal b, ExtendedReal f) {
  return Add(Mul(Sub(1, f), a), Mul(b, f));
}

}  // namespace

std::optional<ExtendedReal> InterpolatePriorRisk(const RiskTable& table, int lastColumn,
                                                 int lastRow, ExtendedReal gestationalAge,
                                                 ExtendedReal maternalAge) {
  if (lastColumn < 1 || lastColumn > RiskTable::kColumns || lastRow < 1 ||
      lastRow > RiskTable::kRows) {
    throw std::invalid_argument("risk table shape outside the grid");
  }
  const ExtendedPrecisionScope precision;
  const auto c = FindPair(lastColumn, gestationalAge, [&](int i) { return table.at(1, i); });
  const auto r = FindPair(lastRow, maternalAge, [&](int i) { return table.at(i, 1); });
  if (!c || !r) return std::nullopt;

  const ExtendedReal fg = Fraction(gestationalAge, table.at(1, *c), table.at(1, *c + 1));
  const ExtendedReal fm = Fraction(maternalAge, table.at(*r, 1), table.at(*r + 1, 1));
  const ExtendedReal lower = Between(table.at(*r, *c), table.at(*r, *c + 1), fg);
  const ExtendedReal upper = Between(table.at(*r + 1, *c), table.at(*r + 1, *c + 1), fg);
  return Add(Mul(Sub(1, fm), lower), Mul(fm, upper));
}

bool LookupPriorRisk(AppState& state, WindowPort& window, const RiskTable& table,
                     int lastColumn, int lastRow, std::string_view labelText) {
  // A table that did not load holds zeros or part of a file: searching it
  // would answer with a false "outside the table" or a wrong prior.
  if (!table.unusable.empty()) throw Error(table.unusable);
  const ExtendedPrecisionScope precision;
  state.FormatError = false;
  const ExtendedReal weeks = ReadNumberField(Field::Edit3, state, window);
  const ExtendedReal days = ReadNumberField(Field::Edit8, state, window);
  const ExtendedReal gestationalAge = Add(weeks, Div(days, 7));
  ExtendedReal years = 0, months = 0;
  try {
    years = ReadNumberField(Field::Edit7, state, window);
    months = ReadNumberField(Field::Edit9, state, window);
  } catch (...) {
    // A maternal field that cannot be converted comes after the gestational
    // age has been taken, unless a text was at fault.
    if (!state.FormatError) state.GestationalAge = gestationalAge;
    throw;
  }
  // A faulty age stops the lookup: its cleaned text ("35 " gives 0) is not
  // the age that was meant, and no age, risk or name is written.
  if (state.FormatError) return false;
  state.GestationalAge = gestationalAge;
  state.MaternalAge = Add(years, Div(months, 12));

  const auto risk =
      InterpolatePriorRisk(table, lastColumn, lastRow, state.GestationalAge, state.MaternalAge);
  if (!risk) {
    window.ShowMessage(kOutsideTableMessage);
    return false;
  }
  // Writing Edit6 runs Edit6Change ("manual") when the text changes; the
  // table's name comes after it so that it is what stays.
  window.WriteField(Field::Edit6, FormatDisplayReal(*risk, 6, 0));
  window.SetLabel11Caption(std::string(labelText));
  return true;
}

bool LookupPriorRisk(AppState& state, WindowPort& window, const Trisomy& trisomy) {
  return LookupPriorRisk(state, window, state.*trisomy.table, trisomy.columns, trisomy.rows,
                         trisomy.label);
}

void Button3Click(AppState& state, WindowPort& window) {
  LookupPriorRisk(state, window, kTrisomyTable[0]);
}

void Button4Click(AppState& state, WindowPort& window) {
  LookupPriorRisk(state, window, kTrisomyTable[1]);
}

void Button5Click(AppState& state, WindowPort& window) {
  LookupPriorRisk(state, window, kTrisomyTable[2]);
}

void Edit6Change(WindowPort& window) { window.SetLabel11Caption("manual"); }

}  // namespace nipt
