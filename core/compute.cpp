#include "core/compute.h"

#include <cmath>
#include <optional>

#include "core/exponential.h"
#include "core/field_number.h"
#include "core/number_text.h"
#include "core/x87_control.h"

namespace nipt {

ExtendedReal NormalUpperTail(ExtendedReal x) {
  // Nothing here can fail for a finite x: the exponential only underflows,
  // and every divisor is at least 0.088 (rational branch) or 7 (fraction).
  const ExtendedReal a = std::fabs(x);
  ExtendedReal c = 0;
  if (!(a > 37)) {
    const ExtendedReal g = CorrectlyRoundedExp((a * -0.5L) * a);
    if (a < 7.07106781186547L) {
      ExtendedReal n = 0.0352624965998911L;
      for (ExtendedReal k : {0.700383064443688L, 6.37396220353165L, 33.912866078383L,
                             112.079291497871L, 221.213596169931L, 220.206867912376L}) {
        n = n * a + k;
      }
      const ExtendedReal t = g * n;
      ExtendedReal d = 0.0883883476483184L;
      for (ExtendedReal k : {1.75566716318264L, 16.064177579207L, 86.7807322029461L,
                             296.564248779674L, 637.333633378831L, 793.826512519948L,
                             440.413735824752L}) {
        d = d * a + k;
      }
      c = t / d;
    } else {
      ExtendedReal t = a + 0.65L;
      for (ExtendedReal k : {4.0L, 3.0L, 2.0L, 1.0L}) t = k / t + a;
      c = (g / t) / 2.506628274631L;
    }
  }
  return x >= 0 ? c : 1 - c;
}

namespace {

constexpr ExtendedReal kTwoPi = 6.283185307179586476925286766559005768L;

}  // namespace

void Button2Click(AppState& state, WindowPort& window, ResultsLogPort& log,
                  ComputeTrace* trace) {
  const ExtendedPrecisionScope precision;
  // Zeroed once: a trace given may hold an earlier Compute's values, and
  // the batch gives one for every line.
  std::optional<ComputeTrace> local;
  ComputeTrace& t = trace ? (*trace = ComputeTrace{}) : local.emplace();

  log.OpenResultsFile();
  state.FormatError = false;

  t.V = ReadNumberField(Field::Edit10, state, window);
  t.Z = ReadNumberField(Field::Edit4, state, window);
  t.F1 = ReadNumberField(Field::Edit1, state, window);
  t.s1 = Div(Mul(t.F1, 0.5L), t.V);
  t.F2 = ReadNumberField(Field::Edit2, state, window);
  t.s2 = Div(Mul(t.F2, 0.5L), t.V);
  if (state.FormatError) return;

  // A signed test: reversed limits are moved towards each other as well.
  if (Sub(t.s2, t.s1) < 0.002L) {
    t.s1 = Sub(t.s1, 0.001L);
    t.s2 = Add(t.s2, 0.001L);
  }
  t.w = Sub(t.s2, t.s1);

  // A faulty prior or additional risk stops Compute as well, before its
  // value is used: its cleaned text ("1E6" gives 6, "200 " gives 0, "1e-5"
  // gives "0-5") is not the value that was meant, and an error from it
  // would only mislead.
  if (!ReadNumberFieldUnlessFaulty(Field::Edit6, state, window, t.N)) return;
  t.p = Div(1, t.N);
  if (window.IsChecked(CheckBox::CheckBox2)) {
    if (!ReadNumberFieldUnlessFaulty(Field::Edit11, state, window, t.A)) return;
    t.p = Add(Div(t.A, 100), t.p);
  }
  window.WriteField(Field::Edit12, FormatDisplayReal(Div(1, t.p), 6, 0));

  t.qU = NormalUpperTail(Sub(t.Z, t.s2));
  t.qL = NormalUpperTail(Sub(t.Z, t.s1));
  t.L = Div(Sub(t.qU, t.qL), t.w);
  t.E = Div(Mul(Exp(Div(Mul(-t.Z, t.Z), 2)), Sub(1, t.p)), Sqrt(kTwoPi));
  t.T = Mul(t.L, t.p);
  t.P = Div(t.T, Add(t.E, t.T));

  const ExtendedReal posteriorPercent = Mul(t.P, 100);
  const ExtendedReal priorPercent = Mul(t.p, 100);
  window.WriteField(Field::Edit5, FormatDisplayReal(posteriorPercent, 8, 4));
  window.WriteField(Field::Edit13, FormatDisplayReal(priorPercent, 8, 4));

  log.WriteResultRecord(t.s1, t.s2, t.V, priorPercent, t.Z, posteriorPercent);
  t.completed = true;
}

}  // namespace nipt
