#include "tables/prior_risk.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/number_text.h"
#include "core/x87_control.h"
#include "testing/fake_window.h"
#include "tables/tests/test_files.h"

namespace nipt {
namespace {

using testing::FakeWindow;
using testing::Raised;

// The invented corner of a table that the worked examples use, searched as
// a whole table with last column 4 and last row 4.
RiskTable CornerTable() {
  RiskTable t;
  const std::int32_t cells[4][4] = {
      {0, 10, 12, 14},
      {30, 900, 1000, 1100},
      {35, 400, 450, 500},
      {40, 150, 170, 190},
  };
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) t.at(r, c) = cells[r - 1][c - 1];
  }
  return t;
}

class PriorRiskLookup : public ::testing::Test {
 protected:
  PriorRiskLookup() { window.onEdit6Change = [this] { Edit6Change(window); }; }

  void SetAges(const std::string& weeks, const std::string& days, const std::string& years,
               const std::string& months) {
    window.Set(Field::Edit3, weeks);
    window.Set(Field::Edit8, days);
    window.Set(Field::Edit7, years);
    window.Set(Field::Edit9, months);
  }

  void Lookup(const RiskTable& table) { LookupPriorRisk(state, window, table, 4, 4, "T21 table"); }

  AppState state;
  FakeWindow window;
  RiskTable corner = CornerTable();
};

struct LookupCase {
  const char* name;
  const char* weeks;
  const char* days;
  const char* years;
  const char* months;
  const char* edit6;  // nullptr: the outside-table message instead
};

TEST_F(PriorRiskLookup, WorkedExamplesOnTheCornerTable) {
  const LookupCase cases[] = {
      {"interior point", "11", "2", "31", "6", "805"},
      {"second pair", "13", "3", "37", "9", "320"},
      {"inner grid point takes the earlier pair", "12", "0", "35", "0", "450"},
      {"first grid ages", "10", "0", "30", "0", "900"},
      {"last pair", "14", "0", "40", "0", "190"},
      {"days of 7 or more are taken as they are", "11", "21", "35", "0", "500"},
      {"months of 12 or more are taken as they are", "12", "0", "34", "12", "450"},
      {"just past the last column", "14", "1", "35", "0", nullptr},
      {"below the grid", "9", "6", "35", "0", nullptr},
      {"above the last row", "12", "0", "40", "1", nullptr},
      {"negative weeks", "-12", "0", "35", "0", nullptr},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    window = FakeWindow();
    window.onEdit6Change = [this] { Edit6Change(window); };
    SetAges(c.weeks, c.days, c.years, c.months);
    Lookup(corner);
    if (c.edit6) {
      EXPECT_EQ(window.Text(Field::Edit6), c.edit6);
      EXPECT_EQ(window.Label11Caption(), "T21 table");
      EXPECT_TRUE(window.messages.empty());
    } else {
      EXPECT_EQ(window.Text(Field::Edit6), "200");
      EXPECT_EQ(window.Label11Caption(), "Table used");
      EXPECT_EQ(window.messages, std::vector<std::string>{kOutsideTableMessage});
      EXPECT_TRUE(window.writes.empty());
    }
  }
}

TEST_F(PriorRiskLookup, StoresBothAgesAlsoWhenOutsideTheGrid) {
  SetAges("9", "6", "37", "9");
  Lookup(corner);
  EXPECT_EQ(window.messages, std::vector<std::string>{kOutsideTableMessage});
  EXPECT_EQ(state.GestationalAge, 9 + 6 / 7.0L);
  EXPECT_EQ(state.MaternalAge, 37 + 9 / 12.0L);
}

// The exact risks, against the rational value of each example (the
// interpolation is exact but for a few roundings) and, to the last bit,
// against the formulas evaluated here in plain long double in their order.
TEST(InterpolatePriorRisk, ExactValues) {
  const RiskTable t = CornerTable();
  auto plain = [&](ExtendedReal ga, ExtendedReal ma, int c, int r) {
    const ExtendedReal fg = (ga - t.at(1, c)) / static_cast<ExtendedReal>(t.at(1, c + 1) - t.at(1, c));
    const ExtendedReal fm = (ma - t.at(r, 1)) / static_cast<ExtendedReal>(t.at(r + 1, 1) - t.at(r, 1));
    const ExtendedReal lower = (1 - fg) * t.at(r, c) + t.at(r, c + 1) * fg;
    const ExtendedReal upper = (1 - fg) * t.at(r + 1, c) + t.at(r + 1, c + 1) * fg;
    return (1 - fm) * lower + fm * upper;
  };
  auto close = [](ExtendedReal actual, ExtendedReal exact) {
    return std::fabs(actual - exact) <= 8 * std::numeric_limits<ExtendedReal>::epsilon() * exact;
  };

  // 11 weeks 2 days, 31 years 6 months: 11265 / 14 = 804.642857...
  const ExtendedReal ga1 = 11 + 2 / 7.0L;
  const ExtendedReal ma1 = 31 + 6 / 12.0L;
  const auto interior = InterpolatePriorRisk(t, 4, 4, ga1, ma1);
  ASSERT_TRUE(interior);
  EXPECT_TRUE(close(*interior, 11265.0L / 14));
  EXPECT_EQ(*interior, plain(ga1, ma1, 2, 2));

  // 13 weeks 3 days, 37 years 9 months: 2239.5 / 7 = 319.928571...
  const ExtendedReal ga2 = 13 + 3 / 7.0L;
  const ExtendedReal ma2 = 37 + 9 / 12.0L;
  const auto second = InterpolatePriorRisk(t, 4, 4, ga2, ma2);
  ASSERT_TRUE(second);
  EXPECT_TRUE(close(*second, 2239.5L / 7));
  EXPECT_EQ(*second, plain(ga2, ma2, 3, 3));

  // Grid points come out exactly: the first (fraction 0), an inner one
  // (earlier pair, fraction 1) and the last.
  EXPECT_EQ(InterpolatePriorRisk(t, 4, 4, 10, 30), 900.0L);
  EXPECT_EQ(InterpolatePriorRisk(t, 4, 4, 12, 35), 450.0L);
  EXPECT_EQ(InterpolatePriorRisk(t, 4, 4, 14, 40), 190.0L);
  EXPECT_FALSE(InterpolatePriorRisk(t, 4, 4, 14 + 1 / 7.0L, 40).has_value());
  // Negative zero ("-0" typed) is the grid age 0.
  RiskTable fromZero = t;
  fromZero.at(1, 2) = 0;
  EXPECT_EQ(InterpolatePriorRisk(fromZero, 4, 4, -0.0L, 30), 900.0L);
}

// A thread made by CreateThread (QThread, a Windows Python) starts at 53-bit
// precision: the ages and the risk must come out to the last bit as on the
// main thread, and the thread's control word must be given back.
TEST_F(PriorRiskLookup, SameBitsOnAThreadStartedAtDoublePrecision) {
  struct Result {
    ExtendedReal gestationalAge, maternalAge, risk;
  };
  const auto run = [this](Result& out) {
    AppState fresh;
    FakeWindow w;
    w.Set(Field::Edit3, "11");
    w.Set(Field::Edit8, "2");
    w.Set(Field::Edit7, "31");
    w.Set(Field::Edit9, "5");
    LookupPriorRisk(fresh, w, corner, 4, 4, "T21 table");
    out = {fresh.GestationalAge, fresh.MaternalAge,
           *InterpolatePriorRisk(corner, 4, 4, fresh.GestationalAge, fresh.MaternalAge)};
  };
  Result here{}, there{};
  run(here);
  std::uint16_t after = 0;
  bool doublePrecision = false;
  std::thread worker([&] {
    WriteX87ControlWord(0x027F);
    volatile ExtendedReal one = 1, tiny = 0x1p-62L;
    doublePrecision = one + tiny == one;
    run(there);
    after = ReadX87ControlWord();
    WriteX87ControlWord(kExtendedControlWord);
  });
  worker.join();
  ASSERT_TRUE(doublePrecision) << "the thread did not start at 53-bit precision";
  EXPECT_EQ(after, 0x027F);
  for (auto [a, b] : {std::pair{here.gestationalAge, there.gestationalAge},
                      {here.maternalAge, there.maternalAge}, {here.risk, there.risk}}) {
    EXPECT_EQ(std::memcmp(&a, &b, 10), 0) << FormatFileReal(a, 0, 20) << " vs " << FormatFileReal(b, 0, 20);
  }
}

TEST_F(PriorRiskLookup, EqualAgesInAPairAreZeroOverZero) {
  corner.at(1, 3) = 10;  // columns 2 and 3 both at 10 weeks
  SetAges("10", "0", "31", "6");
  state.GestationalAge = 99;
  state.MaternalAge = 99;
  EXPECT_EQ(Raised<MathError>([&] { Lookup(corner); }), "Invalid floating point operation");
  EXPECT_EQ(state.GestationalAge, 10);
  EXPECT_EQ(state.MaternalAge, 31.5L);
  EXPECT_EQ(window.Text(Field::Edit6), "200");
  EXPECT_EQ(window.Label11Caption(), "Table used");
}

TEST_F(PriorRiskLookup, WidthBeyond32BitsIsIntegerOverflow) {
  struct Row {
    const char* name;
    int row;
    int column;
    std::int32_t first;
    std::int32_t second;
  };
  const Row rows[] = {
      {"column pair", 1, 2, std::numeric_limits<std::int32_t>::min(), 12},
      {"row pair", 2, 1, std::numeric_limits<std::int32_t>::min(), 35},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RiskTable t = CornerTable();
    t.at(r.row, r.column) = r.first;
    if (r.row == 1) t.at(1, r.column + 1) = r.second;
    SetAges("11", "0", "31", "0");
    EXPECT_EQ(Raised<IntegerOverflowError>([&] { Lookup(t); }), "Integer overflow");
    EXPECT_EQ(state.GestationalAge, 11);
    EXPECT_EQ(state.MaternalAge, 31);
    EXPECT_EQ(window.Text(Field::Edit6), "200");
  }
  // The same width that just fits does not overflow.
  RiskTable fits = CornerTable();
  fits.at(1, 2) = -2147483635;  // 12 - (-2147483635) = 2147483647
  SetAges("11", "0", "31", "0");
  Lookup(fits);
  EXPECT_EQ(window.Label11Caption(), "T21 table");
}

TEST_F(PriorRiskLookup, AllZeroTable) {
  const RiskTable zero;
  SetAges("12", "0", "35", "0");
  LookupPriorRisk(state, window, zero, 9, 26, "T21 table");
  EXPECT_EQ(window.messages, std::vector<std::string>{kOutsideTableMessage});

  SetAges("0", "0", "0", "0");
  EXPECT_EQ(Raised<MathError>([&] { LookupPriorRisk(state, window, zero, 9, 26, "T21 table"); }),
            "Invalid floating point operation");
  EXPECT_EQ(state.GestationalAge, 0);
  EXPECT_EQ(state.MaternalAge, 0);
}

TEST_F(PriorRiskLookup, FailedLookupAfterASuccessfulOneReplacesOnlyTheAges) {
  SetAges("11", "2", "31", "6");
  Lookup(corner);
  ASSERT_EQ(window.Text(Field::Edit6), "805");
  SetAges("20", "0", "38", "6");
  Lookup(corner);
  EXPECT_EQ(window.messages, std::vector<std::string>{kOutsideTableMessage});
  EXPECT_EQ(window.Text(Field::Edit6), "805");
  EXPECT_EQ(window.Label11Caption(), "T21 table");
  EXPECT_EQ(state.GestationalAge, 20);
  EXPECT_EQ(state.MaternalAge, 38.5L);
}

TEST_F(PriorRiskLookup, ConversionErrorsStopAtTheirField) {
  struct Row {
    const char* name;
    const char* weeks;
    const char* days;
    const char* years;
    const char* months;
    const char* error;
    bool gestationalReplaced;
  };
  const Row rows[] = {
      {"empty weeks", "", "0", "35", "0", "'' is not a valid floating point value", false},
      {"bad days", "12", "5-", "35", "0", "'5-' is not a valid floating point value", false},
      {"empty years", "12", "0", "", "0", "'' is not a valid floating point value", true},
      {"bad months", "12", "0", "35", "--1", "'--1' is not a valid floating point value", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    state.GestationalAge = 99;
    state.MaternalAge = 77;
    SetAges(r.weeks, r.days, r.years, r.months);
    EXPECT_EQ(Raised<ConversionError>([&] { Lookup(corner); }), r.error);
    EXPECT_EQ(state.GestationalAge, r.gestationalReplaced ? 12 : 99);
    EXPECT_EQ(state.MaternalAge, 77);
    EXPECT_EQ(window.Text(Field::Edit6), "200");
    EXPECT_EQ(window.Label11Caption(), "Table used");
  }
}

// A faulty age stops the lookup once its messages are shown: its cleaned
// text ("12 " gives "0") is not the age that was meant.
TEST_F(PriorRiskLookup, FaultyAgeStopsTheLookupAndWritesNothing) {
  struct Row {
    const char* name;
    const char* weeks;
    const char* days;
    const char* years;
    const char* months;
    int messages;
    std::vector<Field> faulty;
  };
  const Row rows[] = {
      {"weeks with a trailing blank", "12 ", "0", "35", "0", 1, {Field::Edit3}},
      {"days with a comma", "11", "2,5", "31", "6", 1, {Field::Edit8}},
      {"years with a trailing blank", "11", "2", "35 ", "0", 1, {Field::Edit7}},
      // Cleaned to "0", the months would still lie inside the grid.
      {"months with a trailing blank", "11", "2", "31", "7 ", 1, {Field::Edit9}},
      {"two points in the weeks", "1.1.", "2", "31", "6", 1, {Field::Edit3}},
      {"every field", " 11", "2 ", "3 1", "6\t", 4,
       {Field::Edit3, Field::Edit8, Field::Edit7, Field::Edit9}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeWindow w;
    w.onEdit6Change = [&w] { Edit6Change(w); };
    w.Set(Field::Edit3, r.weeks);
    w.Set(Field::Edit8, r.days);
    w.Set(Field::Edit7, r.years);
    w.Set(Field::Edit9, r.months);
    AppState s;
    s.GestationalAge = 99;
    s.MaternalAge = 77;
    LookupPriorRisk(s, w, corner, 4, 4, "T21 table");
    EXPECT_EQ(w.messages, std::vector<std::string>(r.messages, kFormatErrorMessage));
    EXPECT_TRUE(s.FormatError);
    EXPECT_EQ(w.faultyFields, r.faulty);
    EXPECT_EQ(w.Text(Field::Edit6), "200");
    EXPECT_EQ(w.edit6Changes, 0);
    EXPECT_EQ(w.Label11Caption(), "Table used");
    EXPECT_EQ(s.GestationalAge, 99);
    EXPECT_EQ(s.MaternalAge, 77);
  }
}

// The four fields are read to the end, so that every fault has its message;
// a conversion error after a fault still stops at its own field, and no age
// is replaced.
TEST_F(PriorRiskLookup, FaultyAgeThenConversionError) {
  state.GestationalAge = 99;
  state.MaternalAge = 77;
  SetAges("12 ", "0", "", "0");
  EXPECT_EQ(Raised<ConversionError>([&] { Lookup(corner); }),
            "'' is not a valid floating point value");
  EXPECT_EQ(window.messages, std::vector<std::string>{kFormatErrorMessage});
  EXPECT_EQ(window.reads, (std::vector<Field>{Field::Edit3, Field::Edit8, Field::Edit7}));
  EXPECT_EQ(state.GestationalAge, 99);
  EXPECT_EQ(state.MaternalAge, 77);
}

TEST_F(PriorRiskLookup, FormatErrorFromBeforeDoesNotStopTheLookup) {
  state.FormatError = true;  // left by a Compute with a faulty field
  SetAges("11", "2", "31", "6");
  Lookup(corner);
  EXPECT_FALSE(state.FormatError);
  EXPECT_EQ(window.Text(Field::Edit6), "805");
  EXPECT_EQ(window.Label11Caption(), "T21 table");
}

TEST_F(PriorRiskLookup, Label11FollowsTheLastSourceOfEdit6) {
  state.T21Table = corner;
  state.T18Table = corner;
  SetAges("11", "2", "31", "6");
  Button3Click(state, window);
  EXPECT_EQ(window.Text(Field::Edit6), "805");
  EXPECT_EQ(window.Label11Caption(), "T21 table");
  EXPECT_EQ(window.edit6Changes, 1);

  // The user types into Edit6.
  window.WriteField(Field::Edit6, "8051");
  EXPECT_EQ(window.Label11Caption(), "manual");

  Button3Click(state, window);
  EXPECT_EQ(window.Label11Caption(), "T21 table");
  EXPECT_EQ(window.edit6Changes, 3);

  // Same text from the other table: no change of Edit6, only of the name.
  Button4Click(state, window);
  EXPECT_EQ(window.Text(Field::Edit6), "805");
  EXPECT_EQ(window.edit6Changes, 3);
  EXPECT_EQ(window.Label11Caption(), "T18 table");
  Button4Click(state, window);
  EXPECT_EQ(window.edit6Changes, 3);
  EXPECT_EQ(window.Label11Caption(), "T18 table");
}

// Each button searches its own table up to its own last column and row:
// the cells just past them hold ascending ages that a wrong bound would use.
TEST_F(PriorRiskLookup, EachButtonUsesItsTableAndBounds) {
  RiskTable full;
  for (int c = 2; c <= RiskTable::kColumns; ++c) full.at(1, c) = 8 + c;   // weeks 10..19
  for (int r = 2; r <= RiskTable::kRows; ++r) full.at(r, 1) = 18 + r;     // years 20..44
  for (int r = 2; r <= RiskTable::kRows; ++r) {
    for (int c = 2; c <= RiskTable::kColumns; ++c) full.at(r, c) = 100 * r + c;
  }
  struct Row {
    const char* name;
    void (*click)(AppState&, WindowPort&);
    RiskTable AppState::*table;
    int lastColumn;
    int lastRow;
    const char* label;
  };
  const Row rows[] = {
      {"T21", Button3Click, &AppState::T21Table, 9, 26, "T21 table"},
      {"T18", Button4Click, &AppState::T18Table, 11, 26, "T18 table"},
      {"T13", Button5Click, &AppState::T13Table, 7, 18, "T13 table"},
  };
  for (const Row& b : rows) {
    SCOPED_TRACE(b.name);
    AppState s;
    s.*b.table = full;
    FakeWindow w;
    w.onEdit6Change = [&w] { Edit6Change(w); };
    const std::string lastWeeks = std::to_string(8 + b.lastColumn);
    const std::string lastYears = std::to_string(18 + b.lastRow);

    w.Set(Field::Edit3, lastWeeks);
    w.Set(Field::Edit8, "0");
    w.Set(Field::Edit7, lastYears);
    w.Set(Field::Edit9, "0");
    b.click(s, w);
    EXPECT_EQ(w.Text(Field::Edit6), std::to_string(100 * b.lastRow + b.lastColumn));
    EXPECT_EQ(w.Label11Caption(), b.label);
    EXPECT_TRUE(w.messages.empty());

    w.Set(Field::Edit8, "1");  // one day past the last column
    b.click(s, w);
    w.Set(Field::Edit8, "0");
    w.Set(Field::Edit9, "1");  // one month past the last row
    b.click(s, w);
    EXPECT_EQ(w.messages, (std::vector<std::string>{kOutsideTableMessage, kOutsideTableMessage}));
  }
}

// A lookup says whether it wrote a risk: the batch forms and Python compute
// only then, and never tell it from the caption's text.
TEST_F(PriorRiskLookup, GivesWhetherTheRiskWasWritten) {
  struct Case { const char* name; const char* weeks; const char* years; bool found; };
  const Case cases[] = {
      {"inside the grid", "11", "31", true},
      {"outside the grid", "15", "31", false},
      {"a faulty age", "1l", "31", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.messages.clear();
    window.SetLabel11Caption("T21 table");  // left from a lookup before
    SetAges(c.weeks, "0", c.years, "0");
    EXPECT_EQ(LookupPriorRisk(state, window, corner, 4, 4, "T21 table"), c.found);
    EXPECT_EQ(window.messages.empty(), c.found);
  }
}

TEST(Trisomies, OneTableFindsEachByItsName) {
  ASSERT_NE(FindTrisomy("T18"), nullptr);
  EXPECT_EQ(FindTrisomy("T18")->fileName, std::string("T18risk.txt"));
  EXPECT_EQ(FindTrisomy("T13")->label, "T13 table");
  EXPECT_EQ(FindTrisomy("T13")->button, &Button5Click);
  for (const char* other : {"t21", "T21 ", "", "T22"}) EXPECT_EQ(FindTrisomy(other), nullptr) << other;
}

TEST(Edit6Change, SetsManual) {
  FakeWindow window;
  Edit6Change(window);
  EXPECT_EQ(window.Label11Caption(), "manual");
}

}  // namespace
}  // namespace nipt
