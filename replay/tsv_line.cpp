#include "replay/tsv_line.h"

#include <charconv>

#include "replay/output_layout.h"

namespace nipt::replay {

void SampleKey(const std::vector<std::string_view>& fields, const ColumnLayout& layout, std::string& key) {
  const std::string_view sample = fields[static_cast<std::size_t>(layout.At(Column::Sample))];
  const std::string_view table =
      layout.Has(Column::Table) ? fields[static_cast<std::size_t>(layout.At(Column::Table))] : std::string_view();
  // The name's length first: no name and table run into another pair.
  // Built in one piece: every line's name is keyed.
  char length[24];
  const char* const lengthEnd = std::to_chars(length, length + sizeof length, sample.size()).ptr;
  key.clear();
  key.reserve(static_cast<std::size_t>(lengthEnd - length) + 1 + sample.size() + table.size());
  key.append(length, static_cast<std::size_t>(lengthEnd - length));
  key += ':';
  key += sample;
  key += table;
}

TsvLineCalculator::TsvLineCalculator(const ColumnLayout& layout, const AppState& tables,
                                     const DiscordanceRule& rule)
    : layout_(layout), calculator_(tables, rule) {}

void TsvLineCalculator::AppendUnusable(const std::vector<std::string_view>& fields,
                                       std::string_view place, std::string& status,
                                       std::string& out) const {
  status += PlaceNote(place, "");
  const bool whole = static_cast<int>(fields.size()) == layout_.fieldCount;
  const SampleRequest none;
  AppendFailedLine(out, whole ? FieldOf(fields, Column::Sample) : std::string_view(), "", none,
                   status, "");
}

SampleRequest TsvLineCalculator::RequestOf(const std::vector<std::string_view>& fields) const {
  SampleRequest request;
  request.zScore = FieldOf(fields, Column::ZScore);
  request.ffLower = FieldOf(fields, Column::FfLower);
  request.ffUpper = FieldOf(fields, Column::FfUpper);
  request.cv = FieldOf(fields, Column::Cv);
  request.priorN = FieldOf(fields, Column::PriorN);
  request.table = FieldOf(fields, Column::Table);
  request.gestWeeks = FieldOf(fields, Column::GestWeeks);
  request.gestDays = FieldOf(fields, Column::GestDays);
  request.matYears = FieldOf(fields, Column::MatYears);
  request.matMonths = FieldOf(fields, Column::MatMonths);
  const std::string_view additional = FieldOf(fields, Column::AdditionalRisk);
  if (!additional.empty()) request.additionalRisk = additional;
  return request;
}

void TsvLineCalculator::AppendRefused(const std::vector<std::string_view>& fields, std::string_view place,
                                      std::string& status, std::string& out) const {
  status += PlaceNote(place, "");
  const SampleRequest request = RequestOf(fields);
  AppendFailedLine(out, FieldOf(fields, Column::Sample), request.table, request, status, "");
}

bool TsvLineCalculator::Calculate(const std::vector<std::string_view>& fields,
                                  std::string_view place, std::string& out, std::string& status) {
  status.clear();
  const auto count = static_cast<int>(fields.size());
  if (count != layout_.fieldCount) {
    const int samplePosition = layout_.At(Column::Sample);
    const std::string_view sample =
        samplePosition < count ? fields[static_cast<std::size_t>(samplePosition)] : std::string_view();
    status = (count < layout_.fieldCount ? "too few fields (" : "too many fields (") +
             std::to_string(count) + " of " + std::to_string(layout_.fieldCount) + ")" + PlaceNote(place, "");
    AppendFailedLine(out, sample, "", SampleRequest{}, status, "");
    return false;
  }

  const SampleRequest request = RequestOf(fields);
  const std::string_view sample = FieldOf(fields, Column::Sample);

  if (request.table.empty() == request.priorN.empty()) {
    status = request.table.empty() ? "neither prior_n nor table given: fill one of them"
                                   : "both prior_n and table given: fill only one of them";
    status += PlaceNote(place, "");
    AppendFailedLine(out, sample, request.table, request, status, "");
    return false;
  }
  outcome_.place.assign(place);
  if (calculator_.RunInto(request, sample, request.table, "", out, outcome_)) return true;
  status = outcome_.Status();
  return false;
}

}  // namespace nipt::replay
