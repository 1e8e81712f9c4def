// The provenance lines: their exact text for a known run, names from the
// system kept on one line, and the UTC date.

#include "provenance/provenance_lines.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "provenance/build_info.h"

namespace nipt::provenance {
namespace {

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

// What needs bash and sha256sum (quoted arguments read back, sha256sum's
// lines for awkward names and for the shipped tables):
// provenance_lines_posix_test.cpp.
}  // namespace
}  // namespace nipt::provenance
