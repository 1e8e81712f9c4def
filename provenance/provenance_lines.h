#pragma once
// The provenance lines that open every output of nipt_batch: each begins
// with "#", so that a reader of the table can skip them, and together they
// name everything the results came from.
//
//   # nipt_batch 1.0.0 (commit 29ae27e)
//   # date: 2026-12-22T05:25:13Z
//   # user: anna
//   # host: lab-pc-3
//   # command: nipt_batch --tables /srv/tables 'run 42.tsv'
//   # input: <sha256>  run 42.tsv           ("# input: -" for standard input)
//   # samples: <sha256>  <path>
//   # settings: <sha256>  <path>
//   # table shipped: <sha256>  /srv/tables/T21risk.txt   (or "# table laboratory: ...")
//
// "<sha256>  <path>" is exactly the line sha256sum writes for the same path,
// escapes included, so that anyone can check it with sha256sum.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nipt::provenance {

struct FileFact {
  std::string role;                   // "input", "samples", "settings", ...
  std::string path;                   // as given; "-" for standard input
  std::optional<std::string> sha256;  // none for standard input
};

struct TableFact {
  std::string path;      // the path it was read from
  std::string fileName;  // "T21risk.txt", "T18risk.txt" or "T13risk.txt"
  std::string sha256;
};

struct RunFacts {
  std::string program = "nipt_batch";
  std::vector<std::string> command;  // the arguments as given, the program's own first
  std::vector<FileFact> files;
  std::vector<TableFact> tables;
};

// Where and when the run happens; taken from the system by Lines(facts).
struct RunPlace {
  std::time_t time = 0;
  std::string user;
  std::string host;
};
RunPlace CurrentPlace();

// Every provenance line, each ending in LF.
std::string Lines(const RunFacts& facts, const RunPlace& place);
std::string Lines(const RunFacts& facts);

// One table's line without its "# " and LF: "table shipped: <sha256>  <path>".
std::string TableLine(const TableFact& table);

// sha256sum's line for a file: "<sha256>  <path>", or with a leading "\" and
// "\\", "\n", "\r" escaped when the path holds a backslash, LF or CR.
std::string Sha256SumLine(std::string_view sha256, std::string_view path);

// An argument as a shell (bash, ksh, zsh, POSIX.1-2024 sh) reads it back: unchanged when it needs no
// quoting, else in single quotes; control characters in $'...' form, so
// that no argument can break a line.   "a b" -> 'a b'   "" -> ''
std::string ShellQuote(std::string_view argument);

// "2026-12-22T05:25:13Z"
std::string IsoUtc(std::time_t time);

}  // namespace nipt::provenance
