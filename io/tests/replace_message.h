#pragma once
// What ReplaceFileWith says of a report written to a name: "written", or
// the message of its OutputError, for tests to compare with.

#include <string>
#include <string_view>

#include "io/output_file.h"

namespace nipt::io {

inline std::string MessageOf(const std::string& path, std::string_view bytes) {
  try {
    ReplaceFileWith(path, bytes, "report");
    return "written";
  } catch (const OutputError& e) {
    return e.what();
  }
}

}  // namespace nipt::io
