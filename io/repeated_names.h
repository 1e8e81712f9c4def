#pragma once
// The names that come more than once in a run, found in a first pass over
// its inputs, so that every occurrence can be told so, the first one too,
// although the output streams in input order.
//
// Memory is bounded whatever the number of names: each name is kept as a
// 128-bit hash (two independent 64-bit hashes) with its place, 24 bytes;
// beyond kMemoryRecords of them the sorted records go to a temporary file,
// as runs that are then merged. Only the repeated names are kept from the
// merge, on disk when there are many, and looked up by binary search.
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

  // memoryRecords: how many records are held before they go to disk (tests
  // make it small).
  explicit RepeatedNames(std::size_t memoryRecords = kMemoryRecords);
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
  // After the first pass, before any Find.
  void Finish();
  // For the occurrence of name at place: nullopt when the name comes once.
  // Safe from several threads at once.
  std::optional<Repeat> Find(std::string_view name, Place place) const;

  // How many names were added, and how many distinct ones come more than once.
  std::uint64_t Added() const { return added_; }
  std::uint64_t RepeatedCount() const { return repeatedCount_; }

  struct Record {
    std::uint64_t h1, h2, place;  // ordered by the hash, then the place
    friend auto operator<=>(const Record&, const Record&) = default;
  };
  struct Entry {
    std::uint64_t h1, h2, first, second, count;
  };

 private:
  void Spill();
  // Merges the runs of runsFile_ into fewer, until one pass can give the entries.

  std::size_t memoryRecords_;
  std::vector<Record> records_;
  struct Run {
    std::uint64_t offset, count;  // in records
  };
  std::vector<Run> runs_;
  std::unique_ptr<ScratchFile> runsFile_;
  std::vector<Entry> entries_;                // the repeated names, when they are few
  std::unique_ptr<ScratchFile> entriesFile_;  // or on disk, sorted
  std::uint64_t entryCount_ = 0;
  // Of the entries on disk, the hash of every stride_-th: a lookup reads one
  // block of stride_ entries.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> index_;
  std::uint64_t stride_ = 16;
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
