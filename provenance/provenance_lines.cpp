#include "provenance/provenance_lines.h"

#include <cstdio>

#include "platform/user_and_host.h"
#include "platform/utc_time.h"
#include "provenance/build_info.h"
#include "provenance/shipped_tables.h"

namespace nipt::provenance {

namespace {

bool NeedsNoQuoting(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A name from the system, kept on one line.
std::string OneLine(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (IsControl(c)) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string ShellQuote(std::string_view argument) {
  if (argument.empty()) return "''";
  bool plain = true, control = false;
  for (unsigned char c : argument) {
    plain = plain && NeedsNoQuoting(c);
    control = control || IsControl(c);
  }
  if (plain) return std::string(argument);
  std::string out;
  if (!control) {
    out = "'";
    for (char c : argument) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  out = "$'";
  for (unsigned char c : argument) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      default:
        if (IsControl(c)) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "'";
}

std::string Sha256SumLine(std::string_view sha256, std::string_view path) {
  std::string escaped;
  bool any = false;
  for (char c : path) {
    switch (c) {
      case '\\': escaped += "\\\\"; any = true; break;
      case '\n': escaped += "\\n"; any = true; break;
      case '\r': escaped += "\\r"; any = true; break;
      default: escaped += c;
    }
  }
  return (any ? "\\" : "") + std::string(sha256) + "  " + escaped;
}

std::string IsoUtc(std::time_t time) {
  const std::tm utc = platform::UtcOf(time);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

RunPlace CurrentPlace() {
  RunPlace place;
  place.time = std::time(nullptr);
  place.user = platform::UserName();
  place.host = platform::HostName();
  return place;
}

std::string TableLine(const TableFact& table) {
  return std::string(IsShippedTable(table.fileName, table.sha256) ? "table shipped: "
                                                                   : "table laboratory: ") +
         Sha256SumLine(table.sha256, table.path);
}

std::string Lines(const RunFacts& facts, const RunPlace& place) {
  std::string text = "# " + ProgramLine(facts.program) + "\n";
  text += "# date: " + IsoUtc(place.time) + "\n";
  text += "# user: " + OneLine(place.user) + "\n";
  text += "# host: " + OneLine(place.host) + "\n";
  text += "# command:";
  for (const std::string& argument : facts.command) text += " " + ShellQuote(argument);
  text += "\n";
  for (const FileFact& file : facts.files) {
    text += "# " + file.role + ": " +
            (file.sha256 ? Sha256SumLine(*file.sha256, file.path) : OneLine(file.path)) + "\n";
  }
  for (const TableFact& table : facts.tables) text += "# " + TableLine(table) + "\n";
  return text;
}

std::string Lines(const RunFacts& facts) { return Lines(facts, CurrentPlace()); }

}  // namespace nipt::provenance
