#include "io/repeated_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace nipt::io {

namespace {

using Record = RepeatedNames::Record;
using Entry = RepeatedNames::Entry;

// At most this many runs are merged at once, each read through a buffer of
// kRunBuffer records: 64 × 48 KiB, whatever the number of runs.
constexpr std::size_t kFanIn = 64;
constexpr std::size_t kRunBuffer = 2048;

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
  Cursor(const ScratchFile* file, std::uint64_t offset, std::uint64_t count)
      : file_(file), next_(offset), end_(offset + count) {}
  explicit Cursor(const std::vector<Record>& records) : memory_(&records), end_(records.size()) {}

  bool Next(Record& record) {
    if (memory_) {
      if (next_ == end_) return false;
      record = (*memory_)[next_++];
      return true;
    }
    if (at_ == buffer_.size()) {
      if (next_ == end_) return false;
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kRunBuffer, end_ - next_));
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

RepeatedNames::RepeatedNames(std::size_t memoryRecords) : memoryRecords_(std::max<std::size_t>(memoryRecords, 2)) {}

RepeatedNames::~RepeatedNames() = default;

void RepeatedNames::Add(std::string_view name, Place place) { Add(RecordOf(name, place)); }

RepeatedNames::Record RepeatedNames::RecordOf(std::string_view name, Place place) {
  const auto [h1, h2] = HashOf(name);
  return {h1, h2, Pack(place)};
}

void RepeatedNames::Add(const Record& record) {
  if (finished_) throw std::logic_error("RepeatedNames::Add after Finish");
  if (records_.capacity() == 0) records_.reserve(memoryRecords_);
  records_.push_back(record);
  ++added_;
  if (records_.size() == memoryRecords_) Spill();
}

void RepeatedNames::Spill() {
  if (records_.empty()) return;
  if (!runsFile_) runsFile_ = std::make_unique<ScratchFile>("the run's sample names");
  SortRecords(records_);
  runs_.push_back({runsFile_->Size() / sizeof(Record), records_.size()});
  runsFile_->Append(records_.data(), records_.size() * sizeof(Record));
  records_.clear();
}

void RepeatedNames::Finish() {
  if (finished_) return;
  finished_ = true;
  std::vector<Cursor> cursors;
  if (runsFile_) {
    Spill();
    records_ = std::vector<Record>();  // its memory goes to the merge's buffers
    // Fewer runs, kFanIn at a time, until one merge takes them all.
    while (runs_.size() > kFanIn) {
      auto merged = std::make_unique<ScratchFile>("the run's sample names");
      std::vector<Run> mergedRuns;
      std::vector<Record> out;
      out.reserve(kRunBuffer);
      for (std::size_t first = 0; first < runs_.size(); first += kFanIn) {
        cursors.clear();
        std::uint64_t count = 0;
        for (std::size_t r = first; r < std::min(runs_.size(), first + kFanIn); ++r) {
          cursors.emplace_back(runsFile_.get(), runs_[r].offset, runs_[r].count);
          count += runs_[r].count;
        }
        mergedRuns.push_back({merged->Size() / sizeof(Record), count});
        Merge(cursors, [&](const Record& record) {
          out.push_back(record);
          if (out.size() == kRunBuffer) {
            merged->Append(out.data(), out.size() * sizeof(Record));
            out.clear();
          }
        });
        merged->Append(out.data(), out.size() * sizeof(Record));
        out.clear();
      }
      runsFile_ = std::move(merged);
      runs_ = std::move(mergedRuns);
    }
    cursors.clear();
    for (const Run& run : runs_) cursors.emplace_back(runsFile_.get(), run.offset, run.count);
  } else {
    SortRecords(records_);
    cursors.emplace_back(records_);
  }

  // The repeated names: in memory while they fit where the records were,
  // then all of them on disk.
  const std::size_t memoryEntries = std::max<std::size_t>(1, memoryRecords_ * sizeof(Record) / sizeof(Entry));
  // At most as many index items as the entries in memory would take.
  const std::size_t maxIndex = std::max<std::size_t>(2, memoryEntries * sizeof(Entry) / sizeof(index_[0]));
  Entry group{};
  const auto close = [&] {
    if (group.count < 2) return;
    if (entries_.size() == memoryEntries) {
      if (!entriesFile_) {
        entriesFile_ = std::make_unique<ScratchFile>("the run's repeated sample names");
        stride_ = std::min<std::uint64_t>(stride_, memoryEntries);
        for (std::uint64_t i = 0; i < entries_.size(); i += stride_) index_.push_back({entries_[i].h1, entries_[i].h2});
      }
      entriesFile_->Append(entries_.data(), entries_.size() * sizeof(Entry));
      entries_.clear();
    }
    if (entriesFile_ && repeatedCount_ % stride_ == 0) {
      index_.push_back({group.h1, group.h2});
      if (index_.size() > maxIndex) {
        // Every other item: the stride doubles, the items stay on its multiples.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < index_.size(); i += 2) index_[kept++] = index_[i];
        index_.resize(kept);
        stride_ *= 2;
      }
    }
    ++repeatedCount_;
    entries_.push_back(group);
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
  if (entriesFile_) {
    entriesFile_->Append(entries_.data(), entries_.size() * sizeof(Entry));
    entries_ = std::vector<Entry>();
  }
  entryCount_ = repeatedCount_;
  records_ = std::vector<Record>();
  runsFile_.reset();
  runs_.clear();
}

std::optional<RepeatedNames::Repeat> RepeatedNames::Find(std::string_view name, Place place) const {
  if (!finished_) throw std::logic_error("RepeatedNames::Find before Finish");
  if (entryCount_ == 0) return std::nullopt;
  const std::pair<std::uint64_t, std::uint64_t> hash = HashOf(name);
  const auto before = [](const Entry& entry, const std::pair<std::uint64_t, std::uint64_t>& h) {
    return std::pair(entry.h1, entry.h2) < h;
  };
  const Entry* entry = nullptr;
  std::vector<Entry> block;
  if (!entriesFile_) {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), hash, before);
    if (at != entries_.end()) entry = &*at;
  } else {
    // The block whose first hash is the last at or before this one.
    const auto next = std::upper_bound(index_.begin(), index_.end(), hash);
    if (next == index_.begin()) return std::nullopt;
    const std::uint64_t first = static_cast<std::uint64_t>(next - index_.begin() - 1) * stride_;
    block.resize(static_cast<std::size_t>(std::min(stride_, entryCount_ - first)));
    entriesFile_->ReadAt(first * sizeof(Entry), block.data(), block.size() * sizeof(Entry));
    const auto at = std::lower_bound(block.begin(), block.end(), hash, before);
    if (at != block.end()) entry = &*at;
  }
  if (!entry || std::pair(entry->h1, entry->h2) != hash) return std::nullopt;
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
