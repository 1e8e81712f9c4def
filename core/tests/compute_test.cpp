// The Compute action and the normal tail, against the worked examples.
// Expected raw values are given to 16 significant digits: the computed value
// must round to them. The inputs and the texts shown are the validation
// cases' (testing/worked_cases.h).

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/compute.h"
#include "core/errors.h"
#include "core/x87_control.h"
#include "testing/fake_window.h"
#include "testing/worked_cases.h"

namespace nipt {
namespace {

using testing::FakeWindow;
using testing::WorkedCase;
using testing::WorkedCases;

// True when expected is value rounded to 16 significant digits.
::testing::AssertionResult Rounds16(const char* valueExpr, const char*, ExtendedReal value,
                                    ExtendedReal expected) {
  if (expected == 0 ? value == 0 : std::fabs(value - expected) <=
                          0.5L * std::pow(10.0L, std::floor(std::log10(std::fabs(expected))) - 15)) {
    return ::testing::AssertionSuccess();
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.20Lg vs expected %.16Lg", value, expected);
  return ::testing::AssertionFailure() << valueExpr << " = " << buf;
}
#define EXPECT_R16(value, expected) EXPECT_PRED_FORMAT2(Rounds16, value, expected)

struct RecordingLog : ResultsLogPort {
  int opens = 0;
  std::vector<std::array<ExtendedReal, 6>> records;
  std::optional<int> openFailsWith;  // file error code
  void OpenResultsFile() override {
    ++opens;
    if (openFailsWith) throw FileError(*openFailsWith);
  }
  void WriteResultRecord(ExtendedReal a, ExtendedReal b, ExtendedReal c, ExtendedReal d,
                         ExtendedReal e, ExtendedReal f) override {
    records.push_back({a, b, c, d, e, f});
  }
};

struct ComputeFixture : ::testing::Test {
  AppState state;
  FakeWindow window;
  RecordingLog log;
  ComputeTrace trace;

  void Compute() { Button2Click(state, window, log, &trace); }
  // A case's inputs typed into the fresh window; gives the case.
  const WorkedCase& Type(std::string_view name) {
    const WorkedCase& c = WorkedCases::Get(name);
    c.TypeInto(window);
    return c;
  }
  // Runs Compute and gives the error text, or "" when it completed.
  std::string ComputeError() {
    try {
      Compute();
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
  std::array<std::string, 3> Outputs() {
    return {window.Text(Field::Edit12), window.Text(Field::Edit5), window.Text(Field::Edit13)};
  }
};

const std::array<std::string, 3> kUnchanged = {"1 in :", "NC", "Edit13"};

using Changes = std::vector<std::pair<Field, const char*>>;

// One Compute in a fresh window with the given changes to the initial texts.
struct FreshRun {
  AppState state;
  FakeWindow window;
  RecordingLog log;
  std::string error;  // "" when it completed

  FreshRun(const Changes& changes, bool additionalRisk) {
    for (const auto& [field, text] : changes) window.Set(field, text);
    window.SetChecked(CheckBox::CheckBox2, additionalRisk);
    Run();
  }
  explicit FreshRun(const WorkedCase& c) {
    c.TypeInto(window);
    Run();
  }
  void Run() {
    try {
      Button2Click(state, window, log);
    } catch (const Error& e) {
      error = e.what();
    }
  }
  std::array<std::string, 3> Outputs() const {
    return {window.Text(Field::Edit12), window.Text(Field::Edit5), window.Text(Field::Edit13)};
  }
};

TEST(NormalUpperTail, PublishedValues) {
  struct Row { ExtendedReal x, q; };
  const Row rows[] = {
      {0, 0.5L},
      {0.5L, 0.3085375387259869L},
      {1, 0.1586552539314570L},
      {-1, 0.8413447460685430L},
      {2, 0.02275013194817923L},
      {-2, 0.9772498680518208L},
      {3, 0.001349898031630115L},
      {7, 1.279812547253899e-12L},    // rational branch
      {7.1L, 6.237844437350621e-13L},  // continued fraction
      {10, 7.619852999957773e-24L},
      {37, 5.725571222524052e-300L},
  };
  for (const Row& row : rows) EXPECT_R16(NormalUpperTail(row.x), row.q) << "x = " << (double)row.x;
}

TEST(NormalUpperTail, ExactEnds) {
  EXPECT_EQ(NormalUpperTail(0), 0.5L);
  EXPECT_EQ(NormalUpperTail(-0.0L), 0.5L);
  EXPECT_EQ(NormalUpperTail(37.5L), 0);
  EXPECT_EQ(NormalUpperTail(-37.5L), 1);
  EXPECT_EQ(NormalUpperTail(std::nextafter(37.0L, 38.0L)), 0);
  EXPECT_GT(NormalUpperTail(37), 0);  // 37 itself still takes the fraction branch
  EXPECT_EQ(NormalUpperTail(1e4000L), 0);
  EXPECT_EQ(NormalUpperTail(-1e4000L), 1);
}

// Nothing typed: the case's inputs are the window's initial texts.
TEST_F(ComputeFixture, ExampleA_InitialTexts) {
  const WorkedCase& c = WorkedCases::Get("worked-a-initial-texts");
  FakeWindow typed;
  c.TypeInto(typed);
  for (const Field f : {Field::Edit4, Field::Edit1, Field::Edit2, Field::Edit10, Field::Edit6}) {
    EXPECT_EQ(window.Text(f), typed.Text(f));
  }
  Compute();
  EXPECT_R16(trace.s1, 2);
  EXPECT_R16(trace.s2, 30);
  EXPECT_R16(trace.w, 28);
  EXPECT_R16(trace.p, 0.005L);
  EXPECT_EQ(trace.qU, 1);
  EXPECT_R16(trace.qL, 0.02275013194817923L);
  EXPECT_R16(trace.L, 0.03490178100185074L);
  EXPECT_R16(trace.E, 0.0001331610746360609L);
  EXPECT_R16(trace.T, 0.0001745089050092537L);
  EXPECT_R16(trace.P, 0.5671951004463598L);
  EXPECT_EQ(Outputs(), c.Shown());
  EXPECT_EQ(window.writes, (std::vector<Field>{Field::Edit12, Field::Edit5, Field::Edit13}));
  EXPECT_EQ(window.reads, (std::vector<Field>{Field::Edit10, Field::Edit4, Field::Edit1,
                                              Field::Edit2, Field::Edit6}));
  ASSERT_EQ(log.opens, 1);
  ASSERT_EQ(log.records.size(), 1u);
  const auto& r = log.records[0];
  EXPECT_EQ(r[0], trace.s1);
  EXPECT_EQ(r[1], trace.s2);
  EXPECT_EQ(r[2], 0.5L);
  EXPECT_EQ(r[3], trace.p * 100);
  EXPECT_EQ(r[4], 4);
  EXPECT_EQ(r[5], trace.P * 100);
  EXPECT_TRUE(window.messages.empty());
}

TEST_F(ComputeFixture, ExampleB_ZTwo) {
  const WorkedCase& c = Type("worked-b-z-2");
  Compute();
  EXPECT_EQ(trace.qL, 0.5L);
  EXPECT_R16(trace.L, 0.01785714285714286L);
  EXPECT_R16(trace.E, 0.05372101168062211L);
  EXPECT_R16(trace.T, 0.00008928571428571429L);
  EXPECT_R16(trace.P, 0.001659268181152323L);
  EXPECT_EQ(Outputs(), c.Shown());
}

TEST_F(ComputeFixture, ExampleC_AdditionalRisk) {
  const WorkedCase& c = Type("worked-c-additional-risk-1");
  Compute();
  EXPECT_R16(trace.p, 0.015L);
  EXPECT_R16(1 / trace.p, 66.66666666666667L);
  EXPECT_R16(trace.E, 0.0001318227723784121L);
  EXPECT_R16(trace.T, 0.0005235267150277611L);
  EXPECT_R16(trace.P, 0.7988511856472838L);
  EXPECT_EQ(Outputs(), c.Shown());
  EXPECT_EQ(window.reads.back(), Field::Edit11);
}

TEST_F(ComputeFixture, ExampleD_EqualLimitsAreWidened) {
  const WorkedCase& c = Type("worked-d-equal-limits-widened");
  Compute();
  EXPECT_R16(trace.s1, 3.999L);
  EXPECT_R16(trace.s2, 4.001L);
  EXPECT_R16(trace.w, 0.002L);
  EXPECT_R16(trace.qU, 0.5003989422139111L);
  EXPECT_R16(trace.qL, 0.4996010577860889L);
  EXPECT_R16(trace.L, 0.3989422139110676L);
  EXPECT_R16(trace.T, 0.001994711069555338L);
  EXPECT_R16(trace.P, 0.9374205470946363L);
  EXPECT_EQ(Outputs(), c.Shown());
}

TEST_F(ComputeFixture, ExampleE_OtherInputs) {
  const WorkedCase& c = Type("worked-e-cv-1-prior-500");
  Compute();
  EXPECT_R16(trace.s1, 2);
  EXPECT_R16(trace.s2, 10);
  EXPECT_R16(trace.w, 8);
  EXPECT_R16(trace.qU, 0.9999999990134124L);
  EXPECT_R16(trace.L, 0.1221562333831541L);
  EXPECT_R16(trace.E, 0.0001335625653133556L);
  EXPECT_R16(trace.T, 0.0002443124667663083L);
  EXPECT_R16(trace.P, 0.6465430262002655L);
  EXPECT_EQ(Outputs(), c.Shown());
}

// Every validation case (the worked examples, the edges, unusual field texts
// and the spread of typed inputs) shows its three texts and writes a record.
TEST(Compute, EveryValidationCase) {
  for (const WorkedCase& c : WorkedCases::All()) {
    SCOPED_TRACE(c.Name());
    const FreshRun run(c);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.Outputs(), c.Shown());
    EXPECT_EQ(run.log.records.size(), 1u);
  }
}

// An additional risk the box does not tick is never read, whatever it holds.
TEST(Compute, AnUntickedAdditionalRiskIsNotRead) {
  const FreshRun run({{Field::Edit11, "0,5"}}, false);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.Outputs(), WorkedCases::Get("worked-a-initial-texts").Shown());
  EXPECT_TRUE(run.window.messages.empty());
}

TEST_F(ComputeFixture, ReversedLimitsMoveTowardsEachOther) {
  window.Set(Field::Edit1, "30");
  window.Set(Field::Edit2, "2");
  Compute();
  EXPECT_R16(trace.s1, 29.999L);
  EXPECT_R16(trace.s2, 2.001L);
  EXPECT_R16(trace.w, -27.998L);
  EXPECT_R16(trace.L, 0.03490234384839421L);
  EXPECT_EQ(log.records.at(0)[0], trace.s1);
  EXPECT_EQ(log.records.at(0)[1], trace.s2);
}

TEST_F(ComputeFixture, WideningThresholdIsTheConstant) {
  window.Set(Field::Edit2, "2.002");
  Compute();
  EXPECT_EQ(trace.s1, 2);  // not widened: 2.002 - 2 is not below 0.002
  EXPECT_R16(trace.w, 0.002L);

  FakeWindow other;
  other.Set(Field::Edit2, "2.0019");
  Button2Click(state, other, log, &trace);
  EXPECT_R16(trace.s1, 1.999L);
  EXPECT_R16(trace.s2, 2.0029L);
}

TEST_F(ComputeFixture, NegativeVIsWidenedAfterTheDivision) {
  window.Set(Field::Edit10, "-0.5");
  Compute();
  EXPECT_R16(trace.s1, -2.001L);
  EXPECT_R16(trace.s2, -29.999L);
}

// Failures: the error text, the messages before it, the outputs afterwards,
// and whether a record was written.
struct FailureRow {
  const char* name;
  Changes changes;
  bool additionalRisk;
  std::string error;  // "" when the action ends without an error
  int messages;       // "format error in datafield" shown this often
  std::array<std::string, 3> outputs;
  std::vector<Field> reads;  // the fields read, in order
};

TEST_F(ComputeFixture, FailureTable) {
  const std::array<std::string, 3> edit12Only = {"200", "NC", "Edit13"};
  using F = Field;
  const std::vector<F> allFour = {F::Edit10, F::Edit4, F::Edit1, F::Edit2};
  const std::vector<F> withN = {F::Edit10, F::Edit4, F::Edit1, F::Edit2, F::Edit6};
  const std::vector<F> withA = {F::Edit10, F::Edit4, F::Edit1, F::Edit2, F::Edit6, F::Edit11};
  const FailureRow rows[] = {
      {"CommaInZ", {{F::Edit4, "4,0"}}, false, "", 1, kUnchanged, allFour},
      {"SecondPointInF1", {{F::Edit1, "2.0.1"}}, false, "", 1, kUnchanged, allFour},
      {"BadCharInV_thenDivisionByZero", {{F::Edit10, "0.5x"}}, false,
       "Floating point division by zero", 1, kUnchanged, {F::Edit10, F::Edit4, F::Edit1}},
      {"EmptyZ", {{F::Edit4, ""}}, false, "'' is not a valid floating point value", 0, kUnchanged,
       {F::Edit10, F::Edit4}},
      {"MinusAfterDigit", {{F::Edit2, "5-"}}, false, "'5-' is not a valid floating point value", 0,
       kUnchanged, allFour},
      {"VZero", {{F::Edit10, "0"}}, false, "Floating point division by zero", 0, kUnchanged,
       {F::Edit10, F::Edit4, F::Edit1}},
      {"VAndF1Zero", {{F::Edit10, "0"}, {F::Edit1, "0"}}, false, "Invalid floating point operation",
       0, kUnchanged, {F::Edit10, F::Edit4, F::Edit1}},
      {"NZero", {{F::Edit6, "0"}}, true, "Floating point division by zero", 0, kUnchanged, withN},
      // A faulty prior or additional risk stops Compute as the first four
      // fields do, before its value is used: "0200", "06", "09" and "05" are
      // not what was meant, and "0" or "0-5" would give a second, misleading
      // error ("Floating point division by zero", "'0-5' is not a valid ...").
      {"NWithLetter", {{F::Edit6, "200x"}}, false, "", 1, kUnchanged, withN},
      {"NWithTrailingBlank", {{F::Edit6, "200 "}}, false, "", 1, kUnchanged, withN},
      {"AInExponentForm", {{F::Edit11, "1e-5"}}, true, "", 1, kUnchanged, withA},
      {"NWithColon", {{F::Edit6, "1:200"}}, false, "", 1, kUnchanged, withN},
      {"NInExponentForm", {{F::Edit6, "1E6"}}, false, "", 1, kUnchanged, withN},
      {"NInLongExponentForm", {{F::Edit6, "2.14748E9"}}, false, "", 1, kUnchanged, withN},
      {"NWithTwoBadCharacters", {{F::Edit6, "N1:200"}}, true, "", 2, kUnchanged, withN},
      {"CommaInA", {{F::Edit11, "0,5"}}, true, "", 1, kUnchanged, withA},
      {"BlankAfterA", {{F::Edit11, "1 "}}, true, "", 1, kUnchanged, withA},
      {"AdditionalCancelsPrior", {{F::Edit11, "-0.5"}}, true, "Floating point division by zero", 0,
       kUnchanged, withA},
      {"MovedLimitsCoincide", {{F::Edit1, "2.002"}, {F::Edit2, "2"}}, false,
       "Invalid floating point operation", 0, edit12Only, withN},
      {"Z152", {{F::Edit4, "152"}}, false, "Invalid floating point operation", 0, edit12Only, withN},
      {"ZMinus152", {{F::Edit4, "-152"}}, false, "Invalid floating point operation", 0, edit12Only,
       withN},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    FreshRun run(row.changes, row.additionalRisk);
    EXPECT_EQ(run.error, row.error);
    EXPECT_EQ(run.window.messages,
              std::vector<std::string>(row.messages, "format error in datafield"));
    EXPECT_EQ(run.Outputs(), row.outputs);
    EXPECT_EQ(run.window.reads, row.reads);
    EXPECT_EQ(run.log.opens, 1);
    EXPECT_TRUE(run.log.records.empty());
  }
}

TEST_F(ComputeFixture, ATraceGivenAgainHoldsOnlyTheLastCompute) {
  Compute();
  ASSERT_TRUE(trace.completed);
  window.Set(Field::Edit6, "1:200");
  Compute();
  EXPECT_FALSE(trace.completed);
  EXPECT_R16(trace.s1, 2);  // read before the fault
  EXPECT_EQ(trace.qU, 0);
  EXPECT_EQ(trace.P, 0);
}

TEST_F(ComputeFixture, FormatErrorInNStopsAndTheNextComputeClearsIt) {
  window.Set(Field::Edit6, "1:200");
  Compute();
  EXPECT_EQ(window.messages, std::vector<std::string>{"format error in datafield"});
  EXPECT_TRUE(state.FormatError);
  EXPECT_FALSE(trace.completed);
  EXPECT_TRUE(log.records.empty());
  window.Set(Field::Edit6, "200");
  Compute();
  EXPECT_FALSE(state.FormatError);
  EXPECT_EQ(log.records.size(), 1u);
}

// Each field whose text was at fault is named to the window, in the order
// read, so that it can show the user the first.
TEST_F(ComputeFixture, FaultyFieldsAreReportedInTheOrderRead) {
  struct Row {
    const char* name;
    Changes changes;
    bool additionalRisk;
    std::vector<Field> faulty;
  };
  const Row rows[] = {
      {"none", {}, true, {}},
      {"Z", {{Field::Edit4, "4,0"}}, false, {Field::Edit4}},
      {"F1 before Z in the text order, after it in the reading order",
       {{Field::Edit1, "2x"}, {Field::Edit4, "4 "}}, false, {Field::Edit4, Field::Edit1}},
      {"two faults in one field count once", {{Field::Edit10, "0 .5 "}}, false, {Field::Edit10}},
      {"second point", {{Field::Edit2, "3.0.0"}}, false, {Field::Edit2}},
      {"prior", {{Field::Edit6, "1E6"}}, false, {Field::Edit6}},
      {"additional risk", {{Field::Edit11, "0,5"}}, true, {Field::Edit11}},
      {"a fault before a division by zero", {{Field::Edit10, "0.5x"}}, false, {Field::Edit10}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshRun run(row.changes, row.additionalRisk);
    EXPECT_EQ(run.window.faultyFields, row.faulty);
  }
}

TEST_F(ComputeFixture, FormatErrorFromBeforeDoesNotStopCompute) {
  state.FormatError = true;  // left by a lookup with a faulty age
  Compute();
  EXPECT_FALSE(state.FormatError);
  EXPECT_EQ(Outputs(), WorkedCases::Get("worked-a-initial-texts").Shown());
}

TEST_F(ComputeFixture, LogOpenFailureStopsBeforeAnything) {
  state.FormatError = true;
  log.openFailsWith = 102;
  EXPECT_EQ(ComputeError(), "I/O error 102");
  EXPECT_TRUE(state.FormatError);  // not yet cleared
  EXPECT_TRUE(window.reads.empty());
  EXPECT_EQ(Outputs(), kUnchanged);
}

TEST_F(ComputeFixture, NeverReadsTheAgeFieldsOrChangesTheAges) {
  state.GestationalAge = 12.5L;
  state.MaternalAge = 35.25L;
  window.SetChecked(CheckBox::CheckBox2, true);
  Compute();
  for (Field f : {Field::Edit3, Field::Edit7, Field::Edit8, Field::Edit9}) {
    EXPECT_EQ(std::count(window.reads.begin(), window.reads.end(), f), 0);
  }
  EXPECT_EQ(state.GestationalAge, 12.5L);
  EXPECT_EQ(state.MaternalAge, 35.25L);
}

}  // namespace
}  // namespace nipt

namespace nipt {
namespace {

// A thread that starts at 53-bit precision, as CreateThread's do on
// Windows: every intermediate value of Compute has the bits it has on a
// thread at 64-bit precision, and the thread's own word is left as it was.
TEST(Button2Click, SameBitsOnAThreadStartedAtFiftyThreeBitPrecision) {
  auto runAll = [](std::vector<ComputeTrace>& traces) {
    std::mt19937_64 g(53);
    for (int i = 0; i < 300; ++i) {
      AppState state;
      FakeWindow window;
      RecordingLog log;
      window.Set(Field::Edit4, std::to_string(static_cast<double>(g() % 20000) / 1000 - 4));
      window.Set(Field::Edit1, "0.0" + std::to_string(g() % 100000));
      window.Set(Field::Edit6, std::to_string(50 + g() % 2000));
      ComputeTrace t;
      Button2Click(state, window, log, &t);
      traces.push_back(t);
    }
  };
  std::vector<ComputeTrace> here, there;
  runAll(here);
  std::uint16_t after = 0;
  std::thread worker([&] {
    WriteX87ControlWord(0x027F);
    runAll(there);
    after = ReadX87ControlWord();
    WriteX87ControlWord(kExtendedControlWord);
  });
  worker.join();
  EXPECT_EQ(after, 0x027F);
  ASSERT_EQ(here.size(), there.size());
  auto same = [](ExtendedReal a, ExtendedReal b) { return std::memcmp(&a, &b, 10) == 0; };
  int differing = 0;
  for (std::size_t i = 0; i < here.size(); ++i) {
    const ComputeTrace& a = here[i];
    const ComputeTrace& b = there[i];
    for (auto [x, y] : {std::pair{a.V, b.V}, {a.Z, b.Z}, {a.F1, b.F1}, {a.s1, b.s1}, {a.s2, b.s2},
                        {a.w, b.w}, {a.N, b.N}, {a.p, b.p}, {a.qU, b.qU}, {a.qL, b.qL},
                        {a.L, b.L}, {a.E, b.E}, {a.T, b.T}, {a.P, b.P}})
      differing += !same(x, y);
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace nipt
