#pragma once
// The post-test probability of trisomy (the Compute action) and the normal
// tail probability it rests on.

#include "core/app_state.h"
#include "core/extended_real.h"
#include "core/results_log_port.h"
#include "core/window_port.h"

namespace nipt {

// Upper tail probability of the standard normal distribution: Hart's
// double-precision approximation as published by West (2005), in
// ExtendedReal. Exactly 0 above 37, 1 below -37, 0.5 at 0. Never fails.
ExtendedReal NormalUpperTail(ExtendedReal x);

// The raw values of one Compute, for tests and the batch program.
struct ComputeTrace {
  ExtendedReal V = 0, Z = 0, F1 = 0, F2 = 0, N = 0, A = 0;
  ExtendedReal s1 = 0, s2 = 0, w = 0, p = 0, qU = 0, qL = 0, L = 0, E = 0, T = 0, P = 0;
  bool completed = false;  // reached the end and wrote the record
};

// Compute: reads Edit10, Edit4, Edit1, Edit2, Edit6 (and Edit11 when
// CheckBox2 is ticked), writes Edit12, Edit5 and Edit13, framed by the
// results log's two steps. A faulty text stops it once its messages have
// been shown: FormatError is tested after the first four fields, after
// Edit6 and after Edit11, and then no result and no record is written.
// Errors propagate to the caller.
void Button2Click(AppState& state, WindowPort& window, ResultsLogPort& log,
                  ComputeTrace* trace = nullptr);

}  // namespace nipt
