// The names that come more than once: every occurrence is told, the first
// naming the second, every later one the first; the same whether the names
// stay in memory or go to disk, merged in one pass or in several.

#include "io/repeated_names.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nipt::io {
namespace {

using Place = RepeatedNames::Place;

std::string Show(const std::optional<RepeatedNames::Repeat>& repeat) {
  if (!repeat) return "once";
  return std::to_string(repeat->count) + " times, also " + std::to_string(repeat->other.input) + ":" +
         std::to_string(repeat->other.line);
}

TEST(RepeatedNames, EachOccurrenceNamesAnother) {
  const struct {
    std::string name;  // owned: the long name's text must outlive the table
    Place place;
    const char* want;
  } rows[] = {
      {"A", {0, 2}, "3 times, also 0:5"},  // the first names the second
      {"B", {0, 3}, "once"},
      {"", {0, 4}, "once"},
      {"A", {0, 5}, "3 times, also 0:2"},  // any later one the first
      {"a", {0, 6}, "once"},               // names are compared byte for byte
      {"A ", {0, 7}, "once"},
      {"C", {0, 8}, "2 times, also 1:0"},
      {"A", {1, 2}, "3 times, also 0:2"},  // in another input
      {"C", {1, 0}, "2 times, also 0:8"},  // a file of one sample: its line is 0
      {std::string(300, 'x'), {1, 3}, "once"},
  };
  RepeatedNames names;
  for (const auto& row : rows) names.Add(row.name, row.place);
  names.Finish();
  for (const auto& row : rows) EXPECT_EQ(Show(names.Find(row.name, row.place)), row.want) << row.name;
  EXPECT_EQ(Show(names.Find("never added", {0, 1})), "once");
  EXPECT_EQ(names.Added(), 10u);
  EXPECT_EQ(names.RepeatedCount(), 2u);
}

TEST(RepeatedNames, NoNamesAtAll) {
  for (const unsigned threads : {1u, 4u}) {
    RepeatedNames names;
    names.Finish(threads);
    EXPECT_EQ(Show(names.Find("A", {0, 1})), "once");
    EXPECT_EQ(names.RepeatedCount(), 0u);
  }
}

// The memory gives the shards, a power of two; the records' share of each is
// what a run is made of.
TEST(RepeatedNames, ShardsByTheMemory) {
  EXPECT_EQ(RepeatedNames().Shards(), RepeatedNames::kMostShards);
  EXPECT_EQ(RepeatedNames(1000).Shards(), 1u);
  EXPECT_EQ(RepeatedNames(3 * RepeatedNames::kShardRecords).Shards(), 2u);
  EXPECT_THROW(RepeatedNames(1000, 3), std::invalid_argument);
}

// Many names through a memory of a few records: sorted runs on disk, merged
// in several passes, the repeated names kept on disk and searched there;
// against a map of the same names. Runs of tens of thousands are sorted a
// byte of the hash at a time, down to the second byte and beyond. The same
// split into shards, merged on several threads at once: each shard with its
// own runs (past the fan-in of one merge, too) and its own names on disk.
TEST(RepeatedNames, OnDiskAsInMemory) {
  const struct {
    std::size_t memory;
    std::uint64_t lines;
    std::size_t shards;  // 0: as the memory gives
    unsigned threads;
  } cases[] = {{2, 5000, 0, 1},
               {7, 5000, 0, 1},
               {1000, 5000, 0, 1},
               {RepeatedNames::kMemoryRecords, 5000, 0, 1},
               {30000, 100000, 0, 1},
               {RepeatedNames::kMemoryRecords, 100000, 0, 1},
               {RepeatedNames::kMemoryRecords, 100000, 0, 8},
               {2, 5000, 2, 2},
               {64, 20000, 4, 3},
               {1000, 100000, 16, 8},
               {1000, 100000, 16, 1},
               {30000, 100000, 8, 20}};
  for (const auto [memory, lines, shards, threads] : cases) {
    SCOPED_TRACE(std::to_string(memory) + " records in memory, " + std::to_string(lines) + " lines, " +
                 std::to_string(shards) + " shards, " + std::to_string(threads) + " threads");
    RepeatedNames names(memory, shards);
    if (shards != 0) {
      ASSERT_EQ(names.Shards(), shards);
    }
    std::map<std::string, std::vector<std::uint64_t>> where;
    std::vector<std::string> order;
    for (std::uint64_t line = 1; line <= lines; ++line) {
      // Every 7th name comes again, some of them many times.
      const std::uint64_t n = line % 7 == 0 ? line % 91 : line;
      const std::string name = "S" + std::to_string(n);
      names.Add(name, {0, line});
      where[name].push_back(line);
      order.push_back(name);
    }
    names.Finish(threads);
    std::uint64_t repeated = 0;
    for (const auto& [name, lines] : where) repeated += lines.size() > 1;
    EXPECT_EQ(names.RepeatedCount(), repeated);
    for (std::uint64_t line = 1; line <= order.size(); ++line) {
      const std::vector<std::uint64_t>& lines = where[order[line - 1]];
      std::string want = "once";
      if (lines.size() > 1) {
        want = std::to_string(lines.size()) + " times, also 0:" + std::to_string(line == lines[0] ? lines[1] : lines[0]);
      }
      ASSERT_EQ(Show(names.Find(order[line - 1], {0, line})), want) << order[line - 1] << " line " << line;
    }
  }
}

}  // namespace
}  // namespace nipt::io
