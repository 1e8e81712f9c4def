#include "replay/output_layout.h"

#include <algorithm>
#include <array>

#include "replay/tsv_field.h"

namespace nipt::replay {

namespace {

void AppendEnd(std::string& out, std::string_view status, std::string_view flags) {
  AppendTsvField(out, status);
  out += '\t';
  AppendTsvField(out, flags);
  out += '\n';
}

// The record's nine columns and the three texts of a line with no values.
constexpr std::size_t kValueColumns = kStatusColumn - kRecordColumn;

// Appends each text followed by its separator, out grown once: a line is
// made of many short texts, and each append on its own costs more than
// its bytes.
template <std::size_t N>
void AppendEach(std::string& out, const std::array<std::string_view, N>& texts,
                const std::array<char, N>& separators) {
  std::size_t length = N;
  for (std::string_view text : texts) length += text.size();
  const std::size_t at = out.size();
  out.resize(at + length);
  char* o = out.data() + at;
  for (std::size_t i = 0; i < N; ++i) {
    o = std::copy(texts[i].begin(), texts[i].end(), o);
    *o++ = separators[i];
  }
}

}  // namespace

const std::string& OutputHeader() {
  static const std::string header = [] {
    std::string text;
    for (std::string_view name : kOutputColumns) {
      if (!text.empty()) text += '\t';
      text += name;
    }
    return text;
  }();
  return header;
}

void AppendInputColumns(std::string& out, std::string_view sample, std::string_view chromosome,
                        const SampleRequest& request, std::string_view priorN) {
  const std::array<std::string_view, 7> texts = {sample,        chromosome,     request.zScore,
                                                 request.ffLower, request.ffUpper, request.cv, priorN};
  bool asTheyStand = WrittenAsItStands(sample) && WrittenAsItStands(chromosome);
  for (std::size_t i = 2; i < texts.size(); ++i) {
    asTheyStand = asTheyStand && WrittenAsItStands(texts[i], TsvText::Number);
  }
  if (asTheyStand) {
    AppendEach(out, texts, {'\t', '\t', '\t', '\t', '\t', '\t', '\t'});
    return;
  }
  AppendTsvField(out, sample);
  out += '\t';
  AppendTsvField(out, chromosome);
  out += '\t';
  for (std::string_view text : {request.zScore, request.ffLower, request.ffUpper, request.cv, priorN}) {
    AppendTsvField(out, text, TsvText::Number);
    out += '\t';
  }
}

void AppendComputedEnd(std::string& out, std::string_view riskUsed1InN,
                       std::string_view riskUsedP, std::string_view posteriorP,
                       std::string_view flags) {
  // The three texts are the program's own numbers.
  if (WrittenAsItStands(flags)) {
    AppendEach(out, std::array<std::string_view, 6>{"", riskUsed1InN, riskUsedP, posteriorP, kStatusOk, flags},
               {'\t', '\t', '\t', '\t', '\t', '\n'});
    return;
  }
  for (std::string_view text : {riskUsed1InN, riskUsedP, posteriorP}) {
    out += '\t';
    out += text;
  }
  out += '\t';
  AppendEnd(out, kStatusOk, flags);
}

void AppendOutputLine(std::string& out, std::string_view sample, std::string_view chromosome,
                      const SampleRequest& request, const SampleOutcome& outcome,
                      std::string_view flags) {
  const bool typed = request.table.empty();
  AppendInputColumns(out, sample, chromosome, request, typed ? request.priorN : outcome.priorN);
  if (!outcome.computed) {
    out.append(kValueColumns, '\t');
    AppendEnd(out, outcome.Status(), flags);
    return;
  }
  out += outcome.record;
  if (outcome.discordant.empty()) {
    AppendComputedEnd(out, outcome.riskUsed1InN, outcome.riskUsedP, outcome.posteriorP, flags);
    return;
  }
  std::string all(flags);
  if (!all.empty()) all += "; ";
  all += outcome.discordant;
  AppendComputedEnd(out, outcome.riskUsed1InN, outcome.riskUsedP, outcome.posteriorP, all);
}

void AppendFailedLine(std::string& out, std::string_view sample, std::string_view chromosome,
                      const SampleRequest& known, std::string_view status,
                      std::string_view flags) {
  AppendInputColumns(out, sample, chromosome, known, known.priorN);
  out.append(kValueColumns, '\t');
  AppendEnd(out, status, flags);
}

void ForEachLine(std::string_view text, const std::function<void(std::string_view)>& each) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    each(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace nipt::replay
