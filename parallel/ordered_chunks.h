#pragma once
// Work in chunks, computed in parallel and handed on in input order: one
// thread fills chunks one after another, N workers compute them, and each
// is emitted once every chunk before it has been.
//
// Memory is bounded by the slots: at most `slots` chunks exist at any time,
// each reused for chunk after chunk, so that a run holds no more than slots
// times what its fill puts into one chunk, whatever the length of the input.
// Slots beyond workers + 1 let a chunk that took long not hold up the
// others.
//
// A chunk whose output outgrows the room its fill gave it need not hold it
// all: compute may emit what it has so far (EmitSoFar), which waits until
// every chunk before it has been emitted. Workers take the oldest chunk
// waiting, so the chunks before one being computed are all being computed
// or done, and the oldest of them never waits.
//
// The first failure wins: an exception from compute or emit stops the
// work; no chunk is emitted after it, and the filling thread gets it from
// its next call. Destroying the engine lets the workers finish the chunk
// each is computing, then joins them.
//
//   OrderedChunks<Chunk> chunks(workers, slots, EmitOn::Workers,
//       [&](std::size_t worker, Chunk& c) { ... },   // on a worker thread
//       [&](Chunk& c) { ... });                      // in input order
//   for (;;) {
//     Chunk& c = chunks.Next();
//     if (!Fill(c)) break;
//     chunks.Submit();
//   }
//   chunks.Finish();

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nipt::parallel {

// Who calls emit. Workers: the worker that finds the oldest chunk computed
// emits it and every computed one after it, one worker at a time, so the
// filling thread only fills. Caller: the filling thread, within Next and
// Finish (for emit that must run on that thread, such as one that makes
// Python objects).
enum class EmitOn { Workers, Caller };

template <class Chunk>
class OrderedChunks {
 public:
  using Compute = std::function<void(std::size_t worker, Chunk& chunk)>;
  using Emit = std::function<void(Chunk& chunk)>;

  // workers 0: no threads; Submit computes and emits on the calling thread.
  // Otherwise slots must exceed workers: one being filled, one a worker.
  OrderedChunks(int workers, std::size_t slots, EmitOn emitOn, Compute compute, Emit emit)
      : slots_(workers == 0 ? 1 : slots),
        emitOn_(emitOn),
        compute_(std::move(compute)),
        emit_(std::move(emit)) {
    if (workers < 0 || (workers > 0 && slots <= static_cast<std::size_t>(workers))) {
      throw std::invalid_argument("OrderedChunks: more slots than workers are needed");
    }
    for (int w = 0; w < workers; ++w) {
      threads_.emplace_back([this, w] { Work(static_cast<std::size_t>(w)); });
    }
  }
  ~OrderedChunks() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    head_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  OrderedChunks(const OrderedChunks&) = delete;
  OrderedChunks& operator=(const OrderedChunks&) = delete;

  std::size_t Slots() const { return slots_.size(); }

  // The chunk to fill next, as the slot left it (the caller clears what it
  // reuses). Waits until the slot is free; raises the first failure.
  Chunk& Next() {
    Slot& slot = slots_[filled_ % slots_.size()];
    std::unique_lock lock(mutex_);
    if (emitOn_ == EmitOn::Caller && !threads_.empty()) {
      // The slot holds chunk filled_ - slots, the oldest not yet emitted.
      while (!failure_ && slot.state != Slot::Free) EmitOldest(lock);
    } else {
      free_.wait(lock, [&] { return failure_ || slot.state == Slot::Free; });
    }
    if (failure_) std::rethrow_exception(failure_);
    return slot.chunk;
  }

  // Hands the chunk that Next gave on to be computed and emitted.
  void Submit() {
    const std::size_t seq = filled_++;
    Slot& slot = slots_[seq % slots_.size()];
    if (threads_.empty()) {
      try {
        compute_(0, slot.chunk);
        emit_(slot.chunk);
      } catch (...) {
        failure_ = std::current_exception();
        throw;
      }
      ++emitted_;
      return;
    }
    {
      std::lock_guard lock(mutex_);
      slot.state = Slot::Ready;
      slot.seq = seq;
    }
    ready_.notify_one();
  }

  // Called by compute for the chunk it computes (not with EmitOn::Caller):
  // waits until every chunk before it has been emitted, then emits chunk as
  // it is, after which compute goes on with it (clearing what was emitted).
  // Raises the first failure, or std::runtime_error once the engine is
  // being destroyed, to end compute.
  void EmitSoFar(Chunk& chunk) {
    if (threads_.empty()) {
      emit_(chunk);
      return;
    }
    if (emitOn_ == EmitOn::Caller) throw std::logic_error("OrderedChunks: EmitSoFar is for workers that emit");
    Slot& slot = SlotOf(chunk);
    std::unique_lock lock(mutex_);
    head_.wait(lock, [&] { return stopping_ || failure_ || (emitted_ == slot.seq && !emitting_); });
    if (failure_) std::rethrow_exception(failure_);
    if (stopping_) throw std::runtime_error("OrderedChunks: stopped");
    emitting_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      emit_(chunk);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    emitting_ = false;
    if (failure) std::rethrow_exception(failure);
  }

  // Waits until every chunk submitted has been emitted; raises the first
  // failure.
  void Finish() {
    std::unique_lock lock(mutex_);
    if (emitOn_ == EmitOn::Caller && !threads_.empty()) {
      while (!failure_ && emitted_ != filled_) EmitOldest(lock);
    } else {
      free_.wait(lock, [&] { return failure_ || emitted_ == filled_; });
    }
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  struct Slot {
    enum State { Free, Ready, Running, Done } state = Free;
    std::size_t seq = 0;
    Chunk chunk;
  };

  void Work(std::size_t worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      Slot* slot = nullptr;
      ready_.wait(lock, [&] { return stopping_ || failure_ || (slot = FirstReady()) != nullptr; });
      if (stopping_ || failure_) return;
      slot->state = Slot::Running;
      lock.unlock();
      std::exception_ptr failure;
      try {
        compute_(worker, slot->chunk);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      slot->state = Slot::Done;
      if (failure) Stop(failure);
      if (emitOn_ == EmitOn::Workers) {
        if (!emitting_) EmitInOrder(lock);
      } else {
        done_.notify_all();
      }
    }
  }

  // EmitOn::Workers: emits the computed chunks next in line, with the lock
  // released while emitting; one worker at a time.
  void EmitInOrder(std::unique_lock<std::mutex>& lock) {
    emitting_ = true;
    for (;;) {
      Slot& slot = slots_[emitted_ % slots_.size()];
      if (stopping_ || failure_ || slot.state != Slot::Done || slot.seq != emitted_) break;
      lock.unlock();
      std::exception_ptr failure;
      try {
        emit_(slot.chunk);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        Stop(failure);
        break;
      }
      slot.state = Slot::Free;
      ++emitted_;
      free_.notify_all();
    }
    emitting_ = false;
    head_.notify_all();
  }

  // EmitOn::Caller: waits for the oldest chunk not yet emitted and emits
  // it, the lock released while emitting.
  void EmitOldest(std::unique_lock<std::mutex>& lock) {
    Slot& slot = slots_[emitted_ % slots_.size()];
    done_.wait(lock, [&] { return failure_ || slot.state == Slot::Done; });
    if (failure_) return;
    lock.unlock();
    std::exception_ptr failure;
    try {
      emit_(slot.chunk);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
      Stop(failure);
      return;
    }
    slot.state = Slot::Free;
    ++emitted_;
  }

  void Stop(std::exception_ptr failure) {
    if (!failure_) failure_ = failure;
    free_.notify_all();
    done_.notify_all();
    ready_.notify_all();
    head_.notify_all();
  }

  Slot& SlotOf(Chunk& chunk) {
    for (Slot& slot : slots_) {
      if (&slot.chunk == &chunk) return slot;
    }
    throw std::logic_error("OrderedChunks: a chunk of no slot");
  }

  // The oldest chunk waiting for a worker: chunks are computed in the order
  // filled, so the oldest is done first and emitting never waits for long.
  Slot* FirstReady() {
    Slot* first = nullptr;
    for (Slot& slot : slots_) {
      if (slot.state == Slot::Ready && (!first || slot.seq < first->seq)) first = &slot;
    }
    return first;
  }

  std::vector<Slot> slots_;
  const EmitOn emitOn_;
  Compute compute_;
  Emit emit_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a chunk to compute, or the end
  std::condition_variable done_;   // EmitOn::Caller: a chunk computed, or a failure
  std::condition_variable free_;   // a chunk emitted and its slot free, or a failure
  std::condition_variable head_;   // EmitSoFar: emitting may have moved on
  std::size_t filled_ = 0;   // chunks submitted; only the filling thread changes it
  std::size_t emitted_ = 0;  // chunks emitted, in order
  bool emitting_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace nipt::parallel
