// The provenance lines: their exact text for a known run, sha256sum's own
// line format for awkward file names, shell quoting that reads back as the
// arguments given, and the shipped tables recognised by their bytes.

#include "provenance/provenance_lines.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "provenance/build_info.h"
#include "provenance/sha256.h"
#include "provenance/shipped_tables.h"
#include "testing/temp_dir.h"

namespace nipt::provenance {
namespace {

using nipt::testing::ReadBytes;
using nipt::testing::TempDir;

const std::string kTableDir = NIPT_TABLE_DATA_DIR;

extern "C" char** environ;

// Standard output of a bash script, whole ($'...' is not in every /bin/sh).
std::string Output(const std::string& script) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string name = "bash", flag = "-c", text = script;
  char* argv[] = {name.data(), flag.data(), text.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "bash", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string output;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(out[0]);
  if (spawned != 0) return "cannot run bash";
  int status = 0;
  ::waitpid(pid, &status, 0);
  return output;
}

TEST(ProvenanceLines, WholeTextOfARun) {
  RunFacts facts;
  facts.command = {"nipt_batch", "--tables", "/srv/lab tables", "-o", "out.tsv", "-"};
  facts.files = {{"input", "-", std::nullopt}, {"settings", "s.toml", std::string(64, 'a')}};
  facts.tables = {{"/srv/lab tables/T21risk.txt", "T21risk.txt", std::string(64, 'b')}};
  RunPlace place;
  place.time = 1797916713;  // 2026-12-22T05:18:33Z
  place.user = "anna";
  place.host = "lab-pc-3";
  EXPECT_EQ(Lines(facts, place),
            "# " + ProgramLine("nipt_batch") + "\n"
            "# date: 2026-12-22T05:18:33Z\n"
            "# user: anna\n"
            "# host: lab-pc-3\n"
            "# command: nipt_batch --tables '/srv/lab tables' -o out.tsv -\n"
            "# input: -\n"
            "# settings: " + std::string(64, 'a') + "  s.toml\n"
            "# table laboratory: " + std::string(64, 'b') + "  /srv/lab tables/T21risk.txt\n");
  EXPECT_EQ(ProgramLine("nipt_batch"),
            "nipt_batch " NIPT_PROJECT_VERSION " (commit " + std::string(Build().commit) + ")");
}

TEST(ProvenanceLines, NamesFromTheSystemStayOnOneLine) {
  RunFacts facts;
  RunPlace place;
  place.user = "x\ny";
  place.host = "h\r";
  const std::string text = Lines(facts, place);
  EXPECT_NE(text.find("# user: x\\x0ay\n"), std::string::npos) << text;
  EXPECT_NE(text.find("# host: h\\x0d\n"), std::string::npos) << text;
  const RunPlace now = CurrentPlace();
  EXPECT_FALSE(now.user.empty());
  EXPECT_FALSE(now.host.empty());
}

TEST(ProvenanceLines, IsoUtc) {
  EXPECT_EQ(IsoUtc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(IsoUtc(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(IsoUtc(1797916713), "2026-12-22T05:18:33Z");
}

// Each argument, quoted, must read back through the shell as itself, and a
// quoted command line is always a single line.
TEST(ProvenanceLines, ShellQuotingReadsBack) {
  struct Case { std::string argument, quoted; };
  const std::vector<Case> cases = {
      {"run42.tsv", "run42.tsv"},
      {"--tables=/a/b_c,d:e@f%g+h", "--tables=/a/b_c,d:e@f%g+h"},
      {"", "''"},
      {"a b", "'a b'"},
      {"it's", "'it'\\''s'"},
      {"$HOME*?;|&<>()[]{}~`\"#!", "'$HOME*?;|&<>()[]{}~`\"#!'"},
      {"Z\xc3\xbcrich", "'Z\xc3\xbcrich'"},
      {"two\nlines", "$'two\\nlines'"},
      {"tab\there\r", "$'tab\\there\\r'"},
      {"esc\x1b back\\ 'q'", "$'esc\\x1b back\\\\ \\'q\\''"},
  };
  for (const Case& c : cases) {
    const std::string quoted = ShellQuote(c.argument);
    EXPECT_EQ(quoted, c.quoted);
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    EXPECT_EQ(Output("printf %s " + quoted), c.argument) << quoted;
  }
}

// sha256sum's escapes for backslash, LF and CR in a name; nothing else.
TEST(ProvenanceLines, Sha256SumLineForAwkwardNames) {
  TempDir dir;
  for (const std::string name : {"plain.tsv", "with space.tsv", "back\\slash", "new\nline",
                                 "carriage\rreturn", "tab\tand 'quote'"}) {
    const std::string path = dir.Write(name, "bytes of " + name);
    const std::string expected = Output("cd '" + dir.path().string() + "' && sha256sum -- " +
                                        ShellQuote(name));
    EXPECT_EQ(Sha256SumLine(Sha256Hex(ReadBytes(path)), name) + "\n", expected) << name;
  }
}

TEST(ProvenanceLines, ShippedTablesByTheirBytes) {
  ASSERT_EQ(ShippedTables().size(), 3u);
  for (const std::string name : {"T21risk.txt", "T18risk.txt", "T13risk.txt"}) {
    const std::string path = kTableDir + "/" + name;
    const std::string sumLine = Output("sha256sum " + ShellQuote(path));
    const std::string digest = sumLine.substr(0, 64);
    EXPECT_TRUE(IsShippedTable(name, digest)) << name;
    EXPECT_EQ("table shipped: " + sumLine, TableLine({path, name, digest}) + "\n");
    // One changed byte makes it a laboratory's table.
    std::string bytes = ReadBytes(path);
    bytes[bytes.size() / 2] ^= 1;
    const std::string changed = Sha256Hex(bytes);
    EXPECT_FALSE(IsShippedTable(name, changed));
    EXPECT_EQ(TableLine({path, name, changed}), "table laboratory: " + changed + "  " + path);
  }
  // The right bytes under the wrong name are not that table.
  const std::string t18 = Sha256Hex(ReadBytes(kTableDir + "/T18risk.txt"));
  EXPECT_FALSE(IsShippedTable("T21risk.txt", t18));
  EXPECT_FALSE(IsShippedTable("other.txt", t18));
}

}  // namespace
}  // namespace nipt::provenance
