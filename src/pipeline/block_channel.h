// A bounded channel of blocks from one producing thread to one consuming
// thread, in order. The blocks form a ring allocated once: the producer
// fills a free block and sends it, the consumer takes the blocks in the
// order they were sent and gives each back when it has used it, so a
// stream of any length moves through a fixed amount of memory and the hot
// path allocates nothing (a block's vector keeps its capacity).
//
// Wake-ups. A side that has to wait is the faster one, and it sleeps until
// half the ring is ready for it (free blocks for the producer, sent blocks
// for the consumer) or the stream ends, or the producer, about to wait for
// something else, hurries the consumer; each side is woken only when the
// other has made its wait end, never per block or per item. A wake-up is a
// context switch, and on two cores the woken thread often takes the core
// of the triangulation: woken once per block, the stages of a run cost
// more than they saved.
//
// Ending. The producer ends the stream with finish(error): the consumer
// still receives every block sent before, then the end, and error() tells
// whether the stream ended because the producer failed. Either side may
// stop() the channel instead: every wait returns at once (next_free and
// next_full give null) and the first error given is kept. This is how a
// failure on the consuming side reaches the producer (the writer stage),
// and how the main thread, unwinding, releases a worker waiting on it.
#ifndef TRILACE_BLOCK_CHANNEL_H
#define TRILACE_BLOCK_CHANNEL_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

template <typename Item>
class BlockChannel {
 public:
  using Block = std::vector<Item>;

  BlockChannel(size_t blocks, size_t items_per_block)
      : ring_(blocks), batch_(blocks / 2 > 0 ? blocks / 2 : 1) {
    for (Block& block : ring_) block.reserve(items_per_block);
  }
  BlockChannel(const BlockChannel&) = delete;
  BlockChannel& operator=(const BlockChannel&) = delete;

  size_t items_per_block() const { return ring_.front().capacity(); }

  // Producer: waits for a free block and hands it over empty; null once the
  // channel is stopped.
  Block* next_free() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (sent_ - returned_ == ring_.size()) {
      producer_waits_ = true;
      producer_.wait(lock, [&] { return stopped_ || producer_may_go_on(); });
      producer_waits_ = false;
    }
    if (stopped_) return nullptr;
    Block* block = &ring_[sent_ % ring_.size()];
    block->clear();
    return block;
  }
  // Producer: the block from next_free goes to the consumer.
  void send() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_++;
    if (consumer_waits_ && consumer_may_go_on()) consumer_.notify_one();
  }
  // Producer: nothing follows the blocks sent; `error` (null: none) says
  // why the stream ended early.
  void finish(std::exception_ptr error = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    if (!error_) error_ = error;
    consumer_.notify_one();
  }
  // Producer: a waiting consumer takes the blocks sent so far without
  // waiting for half the ring, as the producer is about to wait elsewhere
  // and may send nothing for a while.
  void hurry() {
    std::lock_guard<std::mutex> lock(mutex_);
    hurried_ = true;
    if (consumer_waits_ && consumer_may_go_on()) consumer_.notify_one();
  }
  // Producer: waits until the consumer has given back every block sent
  // (false when the channel was stopped first).
  bool wait_drained() {
    std::unique_lock<std::mutex> lock(mutex_);
    draining_ = true;
    if (consumer_waits_ && consumer_may_go_on()) consumer_.notify_one();
    producer_waits_ = true;
    producer_.wait(lock, [&] { return stopped_ || returned_ == sent_; });
    producer_waits_ = false;
    draining_ = false;
    return !stopped_;
  }

  // Consumer: waits for the next block sent; null at the end of the stream
  // or once the channel is stopped. The consumer gives back the block it
  // holds before it asks for the next one.
  const Block* next_full() { return next_full(std::chrono::seconds(0), nullptr); }
  // Consumer: as next_full, but when the wait has lasted `patience`, calls
  // `on_delay` once (without the lock held) and waits on.
  template <typename Rep, typename Period>
  const Block* next_full(std::chrono::duration<Rep, Period> patience,
                         const std::function<void()>& on_delay) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (received_ == sent_ && !finished_) {
      const auto may_go_on = [&] { return stopped_ || consumer_may_go_on(); };
      consumer_waits_ = true;
      if (on_delay && !consumer_.wait_for(lock, patience, may_go_on)) {
        lock.unlock();
        on_delay();
        lock.lock();
      }
      consumer_.wait(lock, may_go_on);
      consumer_waits_ = false;
      hurried_ = false;
    }
    if (stopped_ || received_ == sent_) return nullptr;
    return &ring_[received_++ % ring_.size()];
  }
  // Consumer: the oldest block received is used up and free again.
  void give_back() {
    std::lock_guard<std::mutex> lock(mutex_);
    returned_++;
    if (producer_waits_ && (draining_ ? returned_ == sent_ : producer_may_go_on())) {
      producer_.notify_one();
    }
  }

  // Either side: ends the channel for both at once; `error` (null: none)
  // is kept unless one was given before.
  void stop(std::exception_ptr error = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    if (!error_) error_ = error;
    producer_.notify_one();
    consumer_.notify_one();
  }
  std::exception_ptr error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  // With the lock held: whether a waiting side has enough to go on.
  bool producer_may_go_on() const { return sent_ - returned_ + batch_ <= ring_.size(); }
  bool consumer_may_go_on() const {
    return finished_ ||
           (sent_ > received_ && (draining_ || hurried_ || sent_ - received_ >= batch_));
  }

  mutable std::mutex mutex_;
  std::condition_variable producer_;  // the producer waits here
  std::condition_variable consumer_;  // the consumer waits here
  std::vector<Block> ring_;
  const size_t batch_;     // blocks that end a wait: half the ring
  uint64_t sent_ = 0;      // blocks sent by the producer
  uint64_t received_ = 0;  // blocks taken by the consumer
  uint64_t returned_ = 0;  // blocks given back by the consumer
  bool producer_waits_ = false;
  bool consumer_waits_ = false;
  bool draining_ = false;  // the producer waits for every block to come back
  bool hurried_ = false;   // the producer sends nothing more for a while
  bool finished_ = false;
  bool stopped_ = false;
  std::exception_ptr error_;
};

#endif
