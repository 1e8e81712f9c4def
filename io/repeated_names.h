#pragma once
// The names that come more than once in a run, found in a first pass over
// its inputs, so that every occurrence can be told so, the first one too,
// although the output streams in input order.
//
// Memory is bounded whatever the number of names: each name is kept as a
// 128-bit hash (two independent 64-bit hashes) with its place, 24 bytes;
// beyond kMemoryRecords of them the sorted records go to temporary files,
// as runs that are then merged. Only the repeated names are kept from the
// merge, on disk when there are many, and looked up by binary search.
//
// The records are split into shards by the top bits of the first hash, each
// with its share of the memory, its own runs and its own repeated names: a
// name is in one shard only, so the shards are merged on several threads at
// once, and Finish, which waits for the last name, takes little time.
//
// A hash can stand for two names only by a collision (about 2^-128 for a
// pair): then two different names would be taken for one, and their lines
// named as repeats of each other. A name given twice is never missed.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/scratch_file.h"

namespace nipt::io {

class RepeatedNames {
 public:
  // Where a name is: the input (from 0) and its line in it (0: the file as
  // a whole, one sample a file).
  struct Place {
    std::uint32_t input = 0;
    std::uint64_t line = 0;
    friend bool operator==(const Place&, const Place&) = default;
  };
  // A name that comes count times: the place that a status names beside
  // the one asked about (the second for the first, the first for any other).
  struct Repeat {
    Place other;
    std::uint64_t count = 0;
  };

  static constexpr std::size_t kMemoryRecords = 128 * 1024;  // 3 MiB

  // Of kMemoryRecords, the share that makes a shard: more shards would sort
  // and read back runs too small to be worth a file's reads.
  static constexpr std::size_t kShardRecords = 8 * 1024;
  static constexpr std::size_t kMostShards = 16;

  // memoryRecords: how many records are held, in all shards, before they go
  // to disk (tests make it small). shards: a power of two; 0: one per
  // kShardRecords of memoryRecords, at most kMostShards.
  explicit RepeatedNames(std::size_t memoryRecords = kMemoryRecords, std::size_t shards = 0);
  ~RepeatedNames();
  RepeatedNames(const RepeatedNames&) = delete;
  RepeatedNames& operator=(const RepeatedNames&) = delete;

  // The first pass, in input order. Raises InputError when the temporary
  // file cannot be written (a full disk).
  void Add(std::string_view name, Place place);
  // The same in two steps, so that the names can be hashed by several
  // threads: the record of a name, on any thread; then the records added,
  // in input order.
  struct Record;
  static Record RecordOf(std::string_view name, Place place);
  void Add(const Record& record);
  // After the first pass, before any Find: the shards merged on up to
  // threads threads at once, their buffers sharing the memory of the
  // records. Raises InputError when a temporary file fails.
  void Finish(unsigned threads = 1);
  // For the occurrence of name at place: nullopt when the name comes once.
  // Safe from several threads at once.
  std::optional<Repeat> Find(std::string_view name, Place place) const;

  // How many names were added, and how many distinct ones come more than once.
  std::uint64_t Added() const { return added_; }
  std::uint64_t RepeatedCount() const { return repeatedCount_; }
  std::size_t Shards() const { return shards_.size(); }

  struct Record {
    std::uint64_t h1, h2, place;  // ordered by the hash, then the place
    friend auto operator<=>(const Record&, const Record&) = default;
  };
  struct Entry {
    std::uint64_t h1, h2, first, second, count;
  };

 private:
  struct Shard;
  Shard& ShardOf(std::uint64_t h1) const;

  std::size_t memoryRecords_;
  int shardShift_ = 64;  // h1 >> shardShift_ is the shard; 64: one shard
  std::vector<std::unique_ptr<Shard>> shards_;
  std::uint64_t added_ = 0, repeatedCount_ = 0;
  bool finished_ = false;
};

// The status of every occurrence of a name given more than once, whatever
// the input's form: "sample and table given 2 times in this run, also line 5".
// what: what the name stands for ("sample", "sample and table"); other: the
// other occurrence in the caller's terms ("line 5", "row 3", "'a.csv' line 4").
std::string RepeatedText(std::string_view what, std::uint64_t count, std::string_view other);

// The same for a line of the TSV form, whose name is its sample, with its
// table when the input has that column; unit: what the input's lines are
// called ("line" in a file, "row" in a frame).
std::string TsvRepeatedText(bool withTable, const RepeatedNames::Repeat& repeat, std::string_view unit);

}  // namespace nipt::io
