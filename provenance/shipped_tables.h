#pragma once
// The SHA-256 of each prior-risk table file shipped with the program
// (tables/data), taken from those files when the program is built. A table
// file with other bytes is a laboratory's own.

#include <span>
#include <string_view>

namespace nipt::provenance {

struct ShippedTable {
  std::string_view fileName;  // "T21risk.txt", "T18risk.txt", "T13risk.txt"
  std::string_view sha256;    // lower-case hex
};

std::span<const ShippedTable> ShippedTables();

// True when a file read as fileName (one of the three names) has exactly the
// bytes of the shipped file of that name.
bool IsShippedTable(std::string_view fileName, std::string_view sha256);

}  // namespace nipt::provenance
