#pragma once
// What every fuzz target uses to report a broken property: the input is
// saved by libFuzzer as a crash artifact, with this text on stderr.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace nipt::fuzz {

// Printable form of a text with any bytes in it.
inline std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "\"";
}

[[noreturn]] inline void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what.c_str());
  std::abort();
}

}  // namespace nipt::fuzz

#define FUZZ_CHECK(condition, what) \
  do {                               \
    if (!(condition)) ::nipt::fuzz::Fail(__FILE__, __LINE__, (what)); \
  } while (0)
