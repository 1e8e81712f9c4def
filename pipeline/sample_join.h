#pragma once
// A pipeline's sample joined with its line of the sample sheet and the
// laboratory's settings: the texts that each of T21, T18 and T13 types into
// the window's fields, or why it cannot be computed. Pure: the same three
// inputs always give the same requests.
//
// The fetal-fraction range is the sheet's ff_lower and ff_upper when given,
// else the estimate (the pipeline's, or the sheet's ff when the pipeline
// gives no value) minus [fetal_fraction] below (not below 0) and plus
// [fetal_fraction] above. An estimate below [fetal_fraction] minimum is
// flagged; one equal to it is not. The variation coefficient is the
// settings' when given, else the one the pipeline's file gives. The prior is
// the sheet's prior_n when given, else looked up in the table by the ages:
// the egg donor's when the sheet gives them. A twin pregnancy is not
// computed; a vanished twin is flagged.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_port.h"
#include "pipeline/pipeline_sample.h"
#include "pipeline/sample_sheet.h"
#include "pipeline/settings.h"

namespace nipt::pipeline {

// What one trisomy types into the window.
struct TrisomyRequest {
  std::string z, ffLower, ffUpper, cv;
  std::string priorN;  // typed into Edit6, when table is ""
  std::string table;   // "T21", "T18", "T13": that button, with the four ages
  std::string gestWeeks, gestDays, matYears, matMonths;
  std::optional<std::string> additionalRisk;
  std::vector<std::string> failures;  // any: never computed, and these are its status
  std::string flags;                  // joined by "; "
  bool donorAge = false;              // the ages are the egg donor's
  bool sheetRange = false;            // ffLower and ffUpper are the sheet's own

  // As new, keeping what the strings hold allocated.
  void Clear();
};

struct JoinedSample {
  std::array<TrisomyRequest, kTrisomyCount> requests;
};

// What only the run can tell of a sample besides its sheet line.
struct SheetMatch {
  const SheetSample* row = nullptr;  // the sheet's line of the sample, or nullptr
  bool sheetHasAges = false;         // the sheet has the four age columns
  // Why the sample may not be computed when its name comes more than once in
  // the run ("sample given 2 times in this run, also 'a.csv' line 4"), or "".
  std::string_view repeated;
  std::string_view sheet;            // the sheet's name as messages give it: "'s.tsv'"
};

// Where a sheet's fault is, as a status adds it after its text:
//   " (sample sheet 's.tsv' line 3, column ff)"   (column "": the line alone)
std::string SheetPlace(const SheetMatch& match, std::string_view column = "");

// The sheet's column a field of the window was typed from for trisomy t,
// or nullptr when it came from the pipeline's file: "prior_n_T21",
// "egg_donor_years" (a lookup by the donor's age), "gest_weeks", ...
const char* SheetColumnOf(Field field, std::size_t t, const TrisomyRequest& request);

// The sample's three requests into joined, reusing what its strings hold.
// Reads settings' [fetal_fraction] keys, which the caller has made sure of.
void JoinSample(const PipelineSample& sample, const SheetMatch& match, const Settings& settings,
                JoinedSample& joined);

}  // namespace nipt::pipeline
