#pragma once
// The poppler tools, run on a report the way a reviewer's machine reads it.

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/command_output.h"

namespace nipt::report::testing {

inline std::string Quote(const std::string& s) { return ::nipt::testing::ShQuoted(s); }

// Standard output of a shell command; throws when it does not exit 0.
inline std::string RunCommand(const std::string& command) {
  int status = 0;
  std::string out = ::nipt::testing::CommandOutput(command, &status);
  if (status != 0) throw std::runtime_error(command + " failed with status " + std::to_string(status));
  return out;
}

// The text of pages first..last (all when 0), laid out as on the page.
inline std::string PdfText(const std::string& pdf, int first = 0, int last = 0) {
  std::string command = std::string(NIPT_PDFTOTEXT) + " -layout";
  if (first > 0) command += " -f " + std::to_string(first) + " -l " + std::to_string(last);
  return RunCommand(command + " " + Quote(pdf) + " - 2>&1");
}

// The text in the order it was drawn (a table row's cells one after the
// other, a wrapped cell's lines together), every run of white space one
// space: what a reader gets by copying it.
inline std::string PdfStreamText(const std::string& pdf, int first = 0, int last = 0) {
  std::string command = std::string(NIPT_PDFTOTEXT) + " -raw";
  if (first > 0) command += " -f " + std::to_string(first) + " -l " + std::to_string(last);
  const std::string raw = RunCommand(command + " " + Quote(pdf) + " - 2>&1");
  std::string text;
  for (const char c : raw) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
    if (!space) text.push_back(c);
    else if (!text.empty() && text.back() != ' ') text.push_back(' ');
  }
  return text;
}

inline std::string Collapsed(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c != ' ' && c != '\t') out.push_back(c);
    else if (!out.empty() && out.back() != ' ') out.push_back(' ');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

inline std::string PdfInfo(const std::string& pdf) {
  return RunCommand(std::string(NIPT_PDFINFO) + " -isodates " + Quote(pdf) + " 2>&1");
}

inline int PageCount(const std::string& pdf) {
  std::istringstream info(PdfInfo(pdf));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  }
  throw std::runtime_error("pdfinfo gives no page count for " + pdf);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream in(line);
  for (std::string t; in >> t;) tokens.push_back(t);
  return tokens;
}

// Page as RGB pixels at dpi, through pdftoppm's PPM output.
struct Picture {
  int width = 0;
  int height = 0;
  std::string rgb;
  int Count(unsigned char r, unsigned char g, unsigned char b) const {
    int n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
      if (static_cast<unsigned char>(rgb[i]) == r && static_cast<unsigned char>(rgb[i + 1]) == g &&
          static_cast<unsigned char>(rgb[i + 2]) == b) {
        ++n;
      }
    }
    return n;
  }
};

inline Picture RenderPage(const std::string& pdf, int page, int dpi) {
  const std::string ppm = RunCommand(std::string(NIPT_PDFTOPPM) + " -r " + std::to_string(dpi) + " -f " +
                              std::to_string(page) + " -l " + std::to_string(page) + " " +
                              Quote(pdf));
  std::istringstream in(ppm);
  std::string magic;
  int maxValue = 0;
  Picture picture;
  in >> magic >> picture.width >> picture.height >> maxValue;
  in.get();
  if (magic != "P6" || maxValue != 255) throw std::runtime_error("pdftoppm gave no PPM");
  picture.rgb = ppm.substr(static_cast<std::size_t>(in.tellg()));
  return picture;
}

}  // namespace nipt::report::testing
