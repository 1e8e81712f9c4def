#include "validation/case_set.h"

#include <map>

#include "provenance/sha256.h"

namespace nipt::validation {

std::vector<CaseFileCheck> CheckCaseSet(const CaseSet& set) {
  // sha256sum's own line format, text mode: 64 hex digits, two spaces, name.
  std::map<std::string, std::string> listed;
  std::vector<std::string> order;
  std::string_view rest = set.sums;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.size() < 67 || line.substr(64, 2) != "  ") continue;
    const std::string_view digest = line.substr(0, 64);
    if (digest.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
    const std::string name(line.substr(66));
    if (listed.emplace(name, std::string(digest)).second) order.push_back(name);
  }
  std::vector<CaseFileCheck> checks;
  for (const CaseFile& file : set.files) {
    const auto found = listed.find(file.name);
    checks.push_back({file.name, provenance::Sha256Hex(file.text),
                      found == listed.end() ? std::string() : found->second});
    if (found != listed.end()) listed.erase(found);
  }
  for (const std::string& name : order) {
    if (listed.count(name)) checks.push_back({name, "", listed[name]});
  }
  return checks;
}

}  // namespace nipt::validation
