// The ordered-chunk engine: whatever the workers' timing, chunks are
// emitted once each, in input order; no more chunks exist than slots; the
// first failure stops the work and reaches the filling thread.

#include "parallel/ordered_chunks.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace nipt::parallel {
namespace {

struct Chunk {
  int seq = -1;
  int value = 0;
  static inline std::atomic<int> alive{0};
  Chunk() { ++alive; }
  ~Chunk() { --alive; }
};

// Later chunks are often faster, so that they are done before earlier ones.
void Work(Chunk& chunk) {
  std::this_thread::sleep_for(std::chrono::microseconds((chunk.seq * 7919) % 13 * 50));
  chunk.value = chunk.seq * chunk.seq;
}

struct Case {
  const char* name;
  int workers;
  std::size_t slots;
  EmitOn emitOn;
};

const Case kCases[] = {
    {"inline", 0, 1, EmitOn::Workers},
    {"one worker", 1, 2, EmitOn::Workers},
    {"four workers, emitted by them", 4, 6, EmitOn::Workers},
    {"four workers, emitted by the caller", 4, 8, EmitOn::Caller},
    {"eight workers in nine slots", 8, 9, EmitOn::Caller},
};

TEST(OrderedChunks, EveryChunkOnceInInputOrderWithinTheSlots) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int base = Chunk::alive;
    std::vector<int> emitted;
    std::thread::id caller = std::this_thread::get_id();
    bool emittedOnCaller = true;
    int mostAlive = 0;
    {
      OrderedChunks<Chunk> chunks(
          c.workers, c.slots, c.emitOn, [](std::size_t, Chunk& chunk) { Work(chunk); },
          [&](Chunk& chunk) {
            EXPECT_EQ(chunk.value, chunk.seq * chunk.seq);
            emitted.push_back(chunk.seq);
            emittedOnCaller &= std::this_thread::get_id() == caller;
          });
      for (int seq = 0; seq < 300; ++seq) {
        Chunk& chunk = chunks.Next();
        // A slot comes back only once its chunk is emitted.
        EXPECT_TRUE(chunk.seq < 0 || chunk.seq <= seq - static_cast<int>(chunks.Slots())) << seq;
        chunk.seq = seq;
        mostAlive = std::max(mostAlive, Chunk::alive - base);
        chunks.Submit();
      }
      chunks.Finish();
    }
    ASSERT_EQ(emitted.size(), 300u);
    for (int seq = 0; seq < 300; ++seq) ASSERT_EQ(emitted[static_cast<std::size_t>(seq)], seq);
    EXPECT_LE(mostAlive, static_cast<int>(c.workers == 0 ? 1 : c.slots));
    if (c.emitOn == EmitOn::Caller || c.workers == 0) {
      EXPECT_TRUE(emittedOnCaller);
    }
  }
}

TEST(OrderedChunks, TheFirstFailureStopsTheWorkAndReachesTheCaller) {
  for (const Case& c : kCases) {
    for (const bool inEmit : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (inEmit ? ", emit fails" : ", compute fails"));
      std::vector<int> emitted;
      std::string caught;
      int filled = 0;
      try {
        OrderedChunks<Chunk> chunks(
            c.workers, c.slots, c.emitOn,
            [&](std::size_t, Chunk& chunk) {
              Work(chunk);
              if (!inEmit && chunk.seq == 40) throw std::runtime_error("compute 40");
              if (!inEmit && chunk.seq == 90) throw std::runtime_error("compute 90");
            },
            [&](Chunk& chunk) {
              if (inEmit && chunk.seq == 40) throw std::runtime_error("emit 40");
              emitted.push_back(chunk.seq);
            });
        for (int seq = 0; seq < 1000; ++seq) {
          Chunk& chunk = chunks.Next();
          chunk.seq = seq;
          ++filled;
          chunks.Submit();
        }
        chunks.Finish();
      } catch (const std::runtime_error& e) {
        caught = e.what();
      }
      EXPECT_EQ(caught, inEmit ? "emit 40" : "compute 40");
      // Nothing at or after the failed chunk is emitted, nothing out of order.
      for (std::size_t i = 0; i < emitted.size(); ++i) ASSERT_EQ(emitted[i], static_cast<int>(i));
      EXPECT_LT(emitted.size(), 41u);
      // The filling stopped within the slots of the failure.
      EXPECT_LE(filled, 41 + static_cast<int>(c.slots));
    }
  }
}

// A chunk that emits its output in parts, as computed: every part of every
// chunk once, in input order, whatever the timing; a failure before a chunk
// ends the wait of one emitting a part after it.
TEST(OrderedChunks, APartEmittedSoFarKeepsTheInputOrder) {
  struct Parts {
    int seq = -1;
    std::vector<int> out;
  };
  for (const Case& c : kCases) {
    if (c.emitOn == EmitOn::Caller) continue;
    for (const bool failing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (failing ? ", chunk 30 fails" : ""));
      std::vector<int> emitted;
      std::string caught;
      try {
        OrderedChunks<Parts>* engine = nullptr;
        OrderedChunks<Parts> chunks(
            c.workers, c.slots, c.emitOn,
            [&](std::size_t, Parts& chunk) {
              for (int part = 0; part < 4; ++part) {
                std::this_thread::sleep_for(std::chrono::microseconds((chunk.seq * 7919 + part) % 13 * 20));
                if (failing && chunk.seq == 30 && part == 2) throw std::runtime_error("compute 30");
                chunk.out.push_back(chunk.seq * 10 + part);
                if (part % 2 == 0) {
                  engine->EmitSoFar(chunk);
                  chunk.out.clear();
                }
              }
            },
            [&](Parts& chunk) { emitted.insert(emitted.end(), chunk.out.begin(), chunk.out.end()); });
        engine = &chunks;
        for (int seq = 0; seq < 100; ++seq) {
          Parts& chunk = chunks.Next();
          chunk.seq = seq;
          chunk.out.clear();
          chunks.Submit();
        }
        chunks.Finish();
      } catch (const std::runtime_error& e) {
        caught = e.what();
      }
      EXPECT_EQ(caught, failing ? "compute 30" : "");
      // Parts 0, 1 2, 3 of each chunk: in order, none twice, none of a chunk
      // after the one that failed.
      std::vector<int> expected;
      for (int seq = 0; seq < (failing ? 31 : 100); ++seq) {
        for (int part = 0; part < 4; ++part) expected.push_back(seq * 10 + part);
      }
      if (failing) {
        ASSERT_LE(emitted.size(), 30u * 4 + 1);
        expected.resize(emitted.size());
      }
      EXPECT_EQ(emitted, expected);
    }
  }
}

TEST(OrderedChunks, NeedsMoreSlotsThanWorkers) {
  const auto none = [](std::size_t, Chunk&) {};
  const auto nothing = [](Chunk&) {};
  EXPECT_THROW(OrderedChunks<Chunk>(4, 4, EmitOn::Workers, none, nothing), std::invalid_argument);
  EXPECT_THROW(OrderedChunks<Chunk>(-1, 4, EmitOn::Workers, none, nothing), std::invalid_argument);
}

TEST(OrderedChunks, APartIsEmittedSoFarOnlyByWorkersThatEmit) {
  std::string caught;
  OrderedChunks<Chunk>* engine = nullptr;
  OrderedChunks<Chunk> chunks(
      2, 3, EmitOn::Caller,
      [&](std::size_t, Chunk& chunk) { engine->EmitSoFar(chunk); }, [](Chunk&) {});
  engine = &chunks;
  chunks.Next();
  chunks.Submit();
  EXPECT_THROW(chunks.Finish(), std::logic_error);
}

}  // namespace
}  // namespace nipt::parallel
