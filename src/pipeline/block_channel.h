// A bounded channel of blocks from one producing thread to one consuming
// thread, in order. The blocks form a ring allocated once: the producer
// fills a free block and sends it, the consumer takes the blocks in the
// order they were sent and gives each back when it has used it, so a
// stream of any length moves through a fixed amount of memory and the hot
// path allocates nothing (a block's vector keeps its capacity). Threads
// meet once per block, never per item.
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

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

template <typename Item>
class BlockChannel {
 public:
  using Block = std::vector<Item>;

  BlockChannel(size_t blocks, size_t items_per_block) : ring_(blocks) {
    for (Block& block : ring_) block.reserve(items_per_block);
  }
  BlockChannel(const BlockChannel&) = delete;
  BlockChannel& operator=(const BlockChannel&) = delete;

  size_t items_per_block() const { return ring_.front().capacity(); }

  // Producer: waits for a free block and hands it over empty; null once the
  // channel is stopped.
  Block* next_free() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || sent_ - returned_ < ring_.size(); });
    if (stopped_) return nullptr;
    Block* block = &ring_[sent_ % ring_.size()];
    block->clear();
    return block;
  }
  // Producer: the block from next_free goes to the consumer.
  void send() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_++;
    changed_.notify_all();
  }
  // Producer: nothing follows the blocks sent; `error` (null: none) says
  // why the stream ended early.
  void finish(std::exception_ptr error = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    if (!error_) error_ = error;
    changed_.notify_all();
  }
  // Producer: waits until the consumer has given back every block sent
  // (false when the channel was stopped first).
  bool wait_drained() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || returned_ == sent_; });
    return !stopped_;
  }

  // Consumer: waits for the next block sent; null at the end of the stream
  // or once the channel is stopped.
  const Block* next_full() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || finished_ || received_ < sent_; });
    if (stopped_ || received_ == sent_) return nullptr;
    return &ring_[received_++ % ring_.size()];
  }
  // Consumer: the oldest block received is used up and free again.
  void give_back() {
    std::lock_guard<std::mutex> lock(mutex_);
    returned_++;
    changed_.notify_all();
  }

  // Either side: ends the channel for both at once; `error` (null: none)
  // is kept unless one was given before.
  void stop(std::exception_ptr error = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    if (!error_) error_ = error;
    changed_.notify_all();
  }
  std::exception_ptr error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Block> ring_;
  uint64_t sent_ = 0;      // blocks sent by the producer
  uint64_t received_ = 0;  // blocks taken by the consumer
  uint64_t returned_ = 0;  // blocks given back by the consumer
  bool finished_ = false;
  bool stopped_ = false;
  std::exception_ptr error_;
};

#endif
