#include "io/repeated_names.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace nipt::io {

namespace {

using Record = RepeatedNames::Record;
using Entry = RepeatedNames::Entry;

// At most this many runs are merged at once, each read through a buffer of
// at most kRunBuffer records: 64 × 48 KiB, whatever the number of runs; less
// when shards are merged side by side, so that all their buffers together
// take no more than the records did.
constexpr std::size_t kFanIn = 64;
constexpr std::size_t kRunBuffer = 2048;
constexpr std::size_t kLeastRunBuffer = 64;

constexpr int kLineBits = 40;  // 10^12 lines an input; 2^24 inputs

std::uint64_t Pack(RepeatedNames::Place place) {
  if (place.input >= (1u << (64 - kLineBits)) || place.line >= (std::uint64_t{1} << kLineBits)) {
    throw std::length_error("a place beyond 2^24 inputs or 2^40 lines");
  }
  return (std::uint64_t{place.input} << kLineBits) | place.line;
}

RepeatedNames::Place Unpack(std::uint64_t packed) {
  return {static_cast<std::uint32_t>(packed >> kLineBits), packed & ((std::uint64_t{1} << kLineBits) - 1)};
}

// Two 64-bit hashes of different mixers, seeds and word order, so that a
// pair of names that one of them takes for equal the other still tells apart.
std::uint64_t MixA(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}
std::uint64_t MixB(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}
std::uint64_t Rotate(std::uint64_t x, int by) { return (x << by) | (x >> (64 - by)); }

// Records in their order, in place: by the byte of h1 at shift first, each
// byte's records then by the next byte, and a few left by comparison. A
// sort by comparisons alone mispredicts a branch at every other step on
// random hashes, and was most of the time the first reading took.
void SortRecords(Record* begin, Record* end, int shift = 56) {
  if (end - begin <= 32 || shift < 0) {
    std::sort(begin, end);
    return;
  }
  std::array<std::size_t, 257> start{};
  for (const Record* r = begin; r != end; ++r) ++start[((r->h1 >> shift) & 0xff) + 1];
  for (std::size_t b = 0; b < 256; ++b) start[b + 1] += start[b];
  std::array<std::size_t, 256> next;
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (std::size_t b = 0; b < 256; ++b) {
    while (next[b] < start[b + 1]) {
      const std::size_t to = (begin[next[b]].h1 >> shift) & 0xff;
      if (to == b) {
        ++next[b];
      } else {
        std::swap(begin[next[b]], begin[next[to]++]);
      }
    }
  }
  for (std::size_t b = 0; b < 256; ++b) SortRecords(begin + start[b], begin + start[b + 1], shift - 8);
}

void SortRecords(std::vector<Record>& records) { SortRecords(records.data(), records.data() + records.size()); }

std::pair<std::uint64_t, std::uint64_t> HashOf(std::string_view name) {
  std::uint64_t a = 0x9e3779b97f4a7c15ULL, b = 0x6a09e667f3bcc909ULL;
  std::size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + at, 8);
    a = MixA(a ^ word);
    b = MixB(b + Rotate(word, 29)) * 0x9fb21c651e98df25ULL;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, name.data() + at, name.size() - at);
  a = MixA(a ^ tail ^ (std::uint64_t{name.size()} << 56));
  b = MixB(b + Rotate(tail, 29) + name.size());
  return {a, b};
}

// A sorted sequence of records: a run of the scratch file, read a buffer at
// a time, or the records in memory.
class Cursor {
 public:
  Cursor(const ScratchFile* file, std::uint64_t offset, std::uint64_t count, std::size_t buffer)
      : file_(file), next_(offset), end_(offset + count), bufferRecords_(buffer) {}
  explicit Cursor(const std::vector<Record>& records) : memory_(&records), end_(records.size()) {}

  bool Next(Record& record) {
    if (memory_) {
      if (next_ == end_) return false;
      record = (*memory_)[next_++];
      return true;
    }
    if (at_ == buffer_.size()) {
      if (next_ == end_) return false;
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(bufferRecords_, end_ - next_));
      buffer_.resize(take);
      file_->ReadAt(next_ * sizeof(Record), buffer_.data(), take * sizeof(Record));
      next_ += take;
      at_ = 0;
    }
    record = buffer_[at_++];
    return true;
  }

 private:
  const ScratchFile* file_ = nullptr;
  const std::vector<Record>* memory_ = nullptr;
  std::uint64_t next_ = 0, end_ = 0;
  std::size_t bufferRecords_ = kRunBuffer;
  std::vector<Record> buffer_;
  std::size_t at_ = 0;
};

// Merges the cursors, giving each record to emit in order. A heap of the
// cursors' heads, whose least is replaced by the next record of its cursor
// and sifted down once (a pop and a push sift twice).
template <typename Emit>
void Merge(std::vector<Cursor>& cursors, Emit&& emit) {
  struct Head {
    Record record;
    std::size_t from;
  };
  std::vector<Head> heap;
  Record record;
  for (std::size_t i = 0; i < cursors.size(); ++i) {
    if (cursors[i].Next(record)) heap.push_back({record, i});
  }
  const auto siftDown = [&](std::size_t at) {
    const Head moving = heap[at];
    for (;;) {
      std::size_t child = 2 * at + 1;
      if (child >= heap.size()) break;
      if (child + 1 < heap.size() && heap[child + 1].record < heap[child].record) ++child;
      if (!(heap[child].record < moving.record)) break;
      heap[at] = heap[child];
      at = child;
    }
    heap[at] = moving;
  };
  for (std::size_t i = heap.size() / 2; i-- > 0;) siftDown(i);
  while (!heap.empty()) {
    emit(heap.front().record);
    if (cursors[heap.front().from].Next(heap.front().record)) {
      siftDown(0);
    } else {
      heap.front() = heap.back();
      heap.pop_back();
      if (!heap.empty()) siftDown(0);
    }
  }
}

}  // namespace

// One shard: the records whose hash begins with its bits, their runs on
// disk, and after Finish its repeated names.
struct RepeatedNames::Shard {
  explicit Shard(std::size_t memory) : memoryRecords(memory) {}

  void Add(const Record& record) {
    if (records.capacity() == 0) records.reserve(memoryRecords);
    records.push_back(record);
    if (records.size() == memoryRecords) Spill();
  }
  void Spill();
  // buffer: the records each run's cursor reads at a time.
  void Finish(std::size_t buffer);
  const Entry* Find(const std::pair<std::uint64_t, std::uint64_t>& hash, std::vector<Entry>& block) const;

  const std::size_t memoryRecords;
  std::vector<Record> records;
  struct Run {
    std::uint64_t offset, count;  // in records
  };
  std::vector<Run> runs;
  std::unique_ptr<ScratchFile> runsFile;
  std::vector<Entry> entries;                // the repeated names, when they are few
  std::unique_ptr<ScratchFile> entriesFile;  // or on disk, sorted
  std::uint64_t entryCount = 0;
  // Of the entries on disk, the hash of every stride-th: a lookup reads one
  // block of stride entries.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> index;
  std::uint64_t stride = 16;
};

void RepeatedNames::Shard::Spill() {
  if (records.empty()) return;
  if (!runsFile) runsFile = std::make_unique<ScratchFile>("the run's sample names");
  SortRecords(records);
  runs.push_back({runsFile->Size() / sizeof(Record), records.size()});
  runsFile->Append(records.data(), records.size() * sizeof(Record));
  records.clear();
}

void RepeatedNames::Shard::Finish(std::size_t buffer) {
  std::vector<Cursor> cursors;
  if (runsFile) {
    Spill();
    records = std::vector<Record>();  // its memory goes to the merge's buffers
    // Fewer runs, kFanIn at a time, until one merge takes them all.
    while (runs.size() > kFanIn) {
      auto merged = std::make_unique<ScratchFile>("the run's sample names");
      std::vector<Run> mergedRuns;
      std::vector<Record> out;
      out.reserve(buffer);
      for (std::size_t first = 0; first < runs.size(); first += kFanIn) {
        cursors.clear();
        std::uint64_t count = 0;
        for (std::size_t r = first; r < std::min(runs.size(), first + kFanIn); ++r) {
          cursors.emplace_back(runsFile.get(), runs[r].offset, runs[r].count, buffer);
          count += runs[r].count;
        }
        mergedRuns.push_back({merged->Size() / sizeof(Record), count});
        Merge(cursors, [&](const Record& record) {
          out.push_back(record);
          if (out.size() == buffer) {
            merged->Append(out.data(), out.size() * sizeof(Record));
            out.clear();
          }
        });
        merged->Append(out.data(), out.size() * sizeof(Record));
        out.clear();
      }
      runsFile = std::move(merged);
      runs = std::move(mergedRuns);
    }
    cursors.clear();
    for (const Run& run : runs) cursors.emplace_back(runsFile.get(), run.offset, run.count, buffer);
  } else {
    SortRecords(records);
    cursors.emplace_back(records);
  }

  // The repeated names: in memory while they fit where the records were,
  // then all of them on disk.
  const std::size_t memoryEntries = std::max<std::size_t>(1, memoryRecords * sizeof(Record) / sizeof(Entry));
  // At most as many index items as the entries in memory would take.
  const std::size_t maxIndex = std::max<std::size_t>(2, memoryEntries * sizeof(Entry) / sizeof(index[0]));
  Entry group{};
  const auto close = [&] {
    if (group.count < 2) return;
    if (entries.size() == memoryEntries) {
      if (!entriesFile) {
        entriesFile = std::make_unique<ScratchFile>("the run's repeated sample names");
        stride = std::min<std::uint64_t>(stride, memoryEntries);
        for (std::uint64_t i = 0; i < entries.size(); i += stride) index.push_back({entries[i].h1, entries[i].h2});
      }
      entriesFile->Append(entries.data(), entries.size() * sizeof(Entry));
      entries.clear();
    }
    if (entriesFile && entryCount % stride == 0) {
      index.push_back({group.h1, group.h2});
      if (index.size() > maxIndex) {
        // Every other item: the stride doubles, the items stay on its multiples.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < index.size(); i += 2) index[kept++] = index[i];
        index.resize(kept);
        stride *= 2;
      }
    }
    ++entryCount;
    entries.push_back(group);
  };
  Merge(cursors, [&](const Record& record) {
    if (group.count > 0 && record.h1 == group.h1 && record.h2 == group.h2) {
      if (++group.count == 2) group.second = record.place;
      return;
    }
    close();
    group = {record.h1, record.h2, record.place, 0, 1};
  });
  close();
  if (entriesFile) {
    entriesFile->Append(entries.data(), entries.size() * sizeof(Entry));
    entries = std::vector<Entry>();
  }
  records = std::vector<Record>();
  runsFile.reset();
  runs.clear();
}

const RepeatedNames::Entry* RepeatedNames::Shard::Find(const std::pair<std::uint64_t, std::uint64_t>& hash,
                                                        std::vector<Entry>& block) const {
  if (entryCount == 0) return nullptr;
  const auto before = [](const Entry& entry, const std::pair<std::uint64_t, std::uint64_t>& h) {
    return std::pair(entry.h1, entry.h2) < h;
  };
  const Entry* entry = nullptr;
  if (!entriesFile) {
    const auto at = std::lower_bound(entries.begin(), entries.end(), hash, before);
    if (at != entries.end()) entry = &*at;
  } else {
    // The block whose first hash is the last at or before this one.
    const auto next = std::upper_bound(index.begin(), index.end(), hash);
    if (next == index.begin()) return nullptr;
    const std::uint64_t first = static_cast<std::uint64_t>(next - index.begin() - 1) * stride;
    block.resize(static_cast<std::size_t>(std::min(stride, entryCount - first)));
    entriesFile->ReadAt(first * sizeof(Entry), block.data(), block.size() * sizeof(Entry));
    const auto at = std::lower_bound(block.begin(), block.end(), hash, before);
    if (at != block.end()) entry = &*at;
  }
  if (!entry || std::pair(entry->h1, entry->h2) != hash) return nullptr;
  return entry;
}

RepeatedNames::RepeatedNames(std::size_t memoryRecords, std::size_t shards)
    : memoryRecords_(std::max<std::size_t>(memoryRecords, 2)) {
  if (shards == 0) {
    shards = 1;
    while (shards < kMostShards && (shards * 2) * kShardRecords <= memoryRecords_) shards *= 2;
  }
  if ((shards & (shards - 1)) != 0 || shards > (std::size_t{1} << 16)) {
    throw std::invalid_argument("RepeatedNames: the shards must be a power of two");
  }
  for (std::size_t s = shards; s > 1; s /= 2) --shardShift_;
  // Each its share, and at least two records, so that a run is ever made.
  const std::size_t share = std::max<std::size_t>(memoryRecords_ / shards, 2);
  for (std::size_t s = 0; s < shards; ++s) shards_.push_back(std::make_unique<Shard>(share));
}

RepeatedNames::~RepeatedNames() = default;

RepeatedNames::Shard& RepeatedNames::ShardOf(std::uint64_t h1) const {
  return *shards_[shardShift_ == 64 ? 0 : static_cast<std::size_t>(h1 >> shardShift_)];
}

void RepeatedNames::Add(std::string_view name, Place place) { Add(RecordOf(name, place)); }

RepeatedNames::Record RepeatedNames::RecordOf(std::string_view name, Place place) {
  const auto [h1, h2] = HashOf(name);
  return {h1, h2, Pack(place)};
}

void RepeatedNames::Add(const Record& record) {
  if (finished_) throw std::logic_error("RepeatedNames::Add after Finish");
  ShardOf(record.h1).Add(record);
  ++added_;
}

void RepeatedNames::Finish(unsigned threads) {
  if (finished_) return;
  finished_ = true;
  const std::size_t concurrent = std::clamp<std::size_t>(threads, 1, shards_.size());
  // The merges going on at once share, in their cursors' buffers, the memory
  // that the records took.
  std::size_t mostRuns = 1;
  for (const auto& shard : shards_) mostRuns = std::max(mostRuns, std::min(shard->runs.size() + 1, kFanIn));
  const std::size_t buffer =
      std::clamp<std::size_t>(memoryRecords_ / (concurrent * mostRuns), kLeastRunBuffer, kRunBuffer);
  if (concurrent == 1) {
    for (const auto& shard : shards_) shard->Finish(buffer);
  } else {
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto work = [&] {
      for (std::size_t s; (s = next++) < shards_.size();) {
        try {
          shards_[s]->Finish(buffer);
        } catch (...) {
          std::lock_guard lock(failureMutex);
          if (!failure) failure = std::current_exception();
          next = shards_.size();  // the others stop after the shard they merge
        }
      }
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < concurrent; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
  }
  for (const auto& shard : shards_) repeatedCount_ += shard->entryCount;
}

std::optional<RepeatedNames::Repeat> RepeatedNames::Find(std::string_view name, Place place) const {
  if (!finished_) throw std::logic_error("RepeatedNames::Find before Finish");
  if (repeatedCount_ == 0) return std::nullopt;
  const std::pair<std::uint64_t, std::uint64_t> hash = HashOf(name);
  std::vector<Entry> block;
  const Entry* entry = ShardOf(hash.first).Find(hash, block);
  if (!entry) return std::nullopt;
  const bool first = Pack(place) == entry->first;
  return Repeat{Unpack(first ? entry->second : entry->first), entry->count};
}

std::string RepeatedText(std::string_view what, std::uint64_t count, std::string_view other) {
  return std::string(what) + " given " + std::to_string(count) + " times in this run, also " + std::string(other);
}

std::string TsvRepeatedText(bool withTable, const RepeatedNames::Repeat& repeat, std::string_view unit) {
  return RepeatedText(withTable ? "sample and table" : "sample", repeat.count,
                      std::string(unit) + " " + std::to_string(repeat.other.line));
}

}  // namespace nipt::io
