// The provenance lines against bash and sha256sum: the command line reads
// back as the arguments it was made of, and the digest lines are
// sha256sum's, for awkward names and for the shipped tables.

#include "provenance/provenance_lines.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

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
