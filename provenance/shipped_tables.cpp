#include "provenance/shipped_tables.h"

#include <array>

namespace nipt::provenance {

namespace {
// Generated from tables/data at build time: one {"name", "sha256"}, a line.
constexpr std::array kShipped = {
#include "provenance/nipt_shipped_tables.inc"
};
}  // namespace

std::span<const ShippedTable> ShippedTables() { return kShipped; }

bool IsShippedTable(std::string_view fileName, std::string_view sha256) {
  for (const ShippedTable& table : kShipped) {
    if (table.fileName == fileName) return table.sha256 == sha256;
  }
  return false;
}

}  // namespace nipt::provenance
