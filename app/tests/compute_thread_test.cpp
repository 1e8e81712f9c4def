// The window's computations on a QThread. On Windows a QThread is made by
// CreateThread and starts at 53-bit precision (0x027F); Compute and the
// prior-risk lookup set 64-bit precision themselves, so every value has the
// bits it has on the main thread.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <QThread>

#include "core/app_state.h"
#include "core/compute.h"
#include "core/results_log_port.h"
#include "core/number_text.h"
#include "core/x87_control.h"
#include "tables/risk_table_file.h"
#include "tables/trisomies.h"
#include "testing/fake_window.h"

namespace nipt::testing {
namespace {

struct Outcome {
  ComputeTrace trace;
  ExtendedReal gestationalAge = 0, maternalAge = 0;
  std::string edit5, edit6;
};

// A T21 lookup at 11 weeks 2 days, 31 years 5 months, then Compute, as
// the buttons run them.
Outcome LookupAndCompute(AppState& state) {
  Outcome run;
  FakeWindow window;
  window.Set(Field::Edit3, "11");
  window.Set(Field::Edit8, "2");
  window.Set(Field::Edit7, "31");
  window.Set(Field::Edit9, "5");
  Button3Click(state, window);
  NoResultsLog log;
  Button2Click(state, window, log, &run.trace);
  run.gestationalAge = state.GestationalAge;
  run.maternalAge = state.MaternalAge;
  run.edit5 = window.Text(Field::Edit5);
  run.edit6 = window.Text(Field::Edit6);
  return run;
}

bool SameBits(ExtendedReal a, ExtendedReal b) { return std::memcmp(&a, &b, 10) == 0; }

TEST(ComputeOnAQThread, SameBitsAsOnTheMainThread) {
  AppState state;
  LoadRiskTable(std::string(NIPT_TABLE_DIR) + "/T21risk.txt", state.T21Table, 26, 9);
  const Outcome here = LookupAndCompute(state);
  ASSERT_TRUE(here.trace.completed);

  Outcome there;
  std::uint16_t before = 0, after = 0;
  QThread* thread = QThread::create([&] {
    before = ReadX87ControlWord();
    AppState own = state;
    there = LookupAndCompute(own);
    after = ReadX87ControlWord();
  });
  thread->start();
  ASSERT_TRUE(thread->wait(30000));
  delete thread;
  EXPECT_EQ(after, before) << "the thread's own control word is given back";
  EXPECT_EQ(there.edit6, here.edit6);
  EXPECT_EQ(there.edit5, here.edit5);
  const ComputeTrace& a = here.trace;
  const ComputeTrace& b = there.trace;
  for (auto [x, y] : {std::pair{here.gestationalAge, there.gestationalAge},
                      {here.maternalAge, there.maternalAge}, {a.V, b.V}, {a.Z, b.Z}, {a.F1, b.F1},
                      {a.N, b.N}, {a.s1, b.s1}, {a.s2, b.s2}, {a.w, b.w}, {a.p, b.p}, {a.qU, b.qU},
                      {a.qL, b.qL}, {a.L, b.L}, {a.E, b.E}, {a.T, b.T}, {a.P, b.P}}) {
    EXPECT_TRUE(SameBits(x, y)) << FormatFileReal(x, 0, 20) << " vs " << FormatFileReal(y, 0, 20);
  }
}

}  // namespace
}  // namespace nipt::testing
