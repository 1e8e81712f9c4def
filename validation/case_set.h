#pragma once
// The validation cases the program ships with, compiled into it from
// validation/cases when it is built, so that --validate finds them wherever
// the program runs. SHA256SUMS, made by the generator together with the
// case files, is checked against every file before any case of it runs: a
// file that was changed or cut short after it was generated is reported as
// damaged, never run as if it were the shipped one.

#include <string>
#include <string_view>
#include <vector>

namespace nipt::validation {

struct CaseFile {
  std::string name;  // "computation.tsv", ...
  std::string text;
};

struct CaseSet {
  std::string sums;  // the SHA256SUMS file: "<sha256>  <name>" a line
  std::vector<CaseFile> files;
};

// The set compiled in.
const CaseSet& ShippedCases();

struct CaseFileCheck {
  std::string name;
  std::string sha256;    // of the text as it is
  std::string expected;  // as SHA256SUMS gives it; "" when it names none
  bool Intact() const { return !expected.empty() && sha256 == expected; }
};

// Each file of the set against SHA256SUMS, in the set's order; a file that
// SHA256SUMS lists but the set lacks comes last, with an empty sha256.
std::vector<CaseFileCheck> CheckCaseSet(const CaseSet& set);

}  // namespace nipt::validation
