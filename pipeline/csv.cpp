#include "pipeline/csv.h"

#include <algorithm>

#include "pipeline/line_reader.h"
#include "pipeline/pipeline_sample.h"

namespace nipt::pipeline {

std::size_t SplitCsv(std::string_view line, std::vector<std::string>& fields) {
  std::size_t n = 0;
  std::size_t i = 0;
  for (;;) {
    if (n == fields.size()) fields.emplace_back();
    std::string& field = fields[n++];
    field.clear();
    if (i < line.size() && line[i] == '"') {
      const std::size_t opened = i++;
      for (;;) {
        const std::size_t quote = line.find('"', i);
        if (quote == std::string_view::npos) {
          throw LineError("the quote opened at character " + std::to_string(opened + 1) +
                          " is not closed at the line end");
        }
        field.append(line.substr(i, quote - i));
        i = quote + 1;
        if (i < line.size() && line[i] == '"') {
          field += '"';
          ++i;
          continue;
        }
        break;
      }
      if (i < line.size() && line[i] != ',') {
        throw LineError("text after the closing quote at character " + std::to_string(i + 1));
      }
    } else {
      const std::size_t comma = std::min(line.find(',', i), line.size());
      const std::string_view bare = line.substr(i, comma - i);
      if (const std::size_t quote = bare.find('"'); quote != std::string_view::npos) {
        throw LineError("a quote inside a field without quotes at character " +
                        std::to_string(i + quote + 1));
      }
      field.assign(bare);
      i = comma;
    }
    if (i >= line.size()) return n;
    ++i;  // the comma
  }
}

void SplitTabs(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return;
    line.remove_prefix(tab + 1);
  }
}

std::vector<int> FindColumns(const std::vector<std::string_view>& header,
                             const std::vector<std::string_view>& wanted) {
  std::vector<int> at(wanted.size(), -1);
  for (std::size_t c = 0; c < header.size(); ++c) {
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (header[c] != wanted[w]) continue;
      if (at[w] >= 0) throw LineError("the column " + std::string(wanted[w]) + " appears twice");
      at[w] = static_cast<int>(c);
    }
  }
  return at;
}

}  // namespace nipt::pipeline
