#pragma once
// A line of the batch input's own TSV form, through the window's actions.

#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "replay/sample_calculator.h"
#include "replay/tsv_columns.h"

namespace nipt::replay {


// What tells a line's sample from another's: its name and its table (a
// sample has a line for each of T21, T18 and T13), for a whole line; into
// key, whose room a caller may keep from line to line.
void SampleKey(const std::vector<std::string_view>& fields, const ColumnLayout& layout, std::string& key);
// The same, into a string of its own.
inline std::string SampleKey(const std::vector<std::string_view>& fields, const ColumnLayout& layout) {
  std::string key;
  SampleKey(fields, layout, key);
  return key;
}

class TsvLineCalculator {
 public:
  // tables: an AppState holding the loaded tables (or none, when the layout
  // has no column 'table'); it is copied.
  TsvLineCalculator(const ColumnLayout& layout, const AppState& tables,
                    const DiscordanceRule& rule = DiscordanceRule());

  // Appends the output line for one input line, split at its TABs, to out.
  // Gives true when the sample was computed; otherwise status holds why not.
  //
  // Each line fills prior_n (a typed prior: Edit6 changed, "manual") or
  // table (that prior-risk button with the line's ages), not both.
  // additional_risk ticks "Add aditional risk" only when its field is not
  // empty.
  // place: where the line is ("run42.tsv line 7"), named in its status.
  bool Calculate(const std::vector<std::string_view>& fields, std::string_view place,
                 std::string& out, std::string& status);

  // Appends the failed line of a whole line that is refused before it is
  // computed (its sample comes again in the run), with its texts, and adds
  // the place to status.
  void AppendRefused(const std::vector<std::string_view>& fields, std::string_view place,
                     std::string& status, std::string& out) const;

  // Appends the line for input that must not be computed (cut off, too
  // long): its sample, when it can be told, and the status, to which the
  // place is added.
  void AppendUnusable(const std::vector<std::string_view>& fields, std::string_view place,
                      std::string& status, std::string& out) const;

 private:
  std::string_view FieldOf(const std::vector<std::string_view>& fields, Column c) const {
    return layout_.Has(c) ? fields[static_cast<std::size_t>(layout_.At(c))] : std::string_view();
  }

  SampleRequest RequestOf(const std::vector<std::string_view>& fields) const;

  ColumnLayout layout_;
  SampleCalculator calculator_;
  SampleOutcome outcome_;
};

}  // namespace nipt::replay
