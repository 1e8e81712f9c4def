#pragma once
// Other programs run from tests: sha256sum, the PDF tools, cmake scripts.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace nipt::testing {

// s quoted for /bin/sh: inside single quotes, each ' as '\''.
inline std::string ShQuoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) {
    if (c == '\'') q += "'\\''"; else q += c;
  }
  return q + "'";
}

// Standard output of a /bin/sh command; its wait status in *status when given.
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status) *status = -1;
    return "cannot run: " + command;
  }
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int ended = ::pclose(pipe);
  if (status) *status = ended;
  return out;
}

// sha256sum's line for a file, without its LF.
inline std::string Sha256sumOutput(const std::string& path) {
  std::string out = CommandOutput("sha256sum -- " + ShQuoted(path));
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace nipt::testing
