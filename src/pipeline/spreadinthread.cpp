#include "spreadinthread.h"

#include <cstring>
#include <utility>

namespace {

template <typename T>
void copy_triple(const std::unique_ptr<T[]>& from, std::unique_ptr<T[]>& to) {
  if (from) std::memcpy(ensure_triple(to), from.get(), 3 * sizeof(T));
}

}  // namespace

SPreadInThread::SPreadInThread(std::unique_ptr<SPreader> reader)
    : reader_(std::move(reader)), channel_(kBlocks, kEventsPerBlock) {
  std::memcpy(point_d, reader_->point_d, sizeof point_d);
  std::memcpy(point_f, reader_->point_f, sizeof point_f);
  final_idx = reader_->final_idx;
  p_count = reader_->p_count;
  decodes_doubles = reader_->has_free_offset();
  take_header();
  thread_.start([this] { produce(); }, [this](std::exception_ptr error) { channel_.finish(error); });
}

void SPreadInThread::take_header() {
  const SPreader& r = *reader_;
  ncomments = r.ncomments;
  comments = r.comments;
  datatype = r.datatype;
  finalizemethod = r.finalizemethod;
  npoints = r.npoints;
  copy_triple(r.offset_d, offset_d);
  copy_triple(r.bb_min_d, bb_min_d);
  copy_triple(r.bb_max_d, bb_max_d);
  copy_triple(r.bb_min_f, bb_min_f);
  copy_triple(r.bb_max_f, bb_max_f);
}

SPreadInThread::~SPreadInThread() { stop_thread(); }

// Stops the reading thread where it stands, waking it from a read that
// waits for a pipe.
void SPreadInThread::stop_thread() {
  channel_.stop();
  reader_->stop_early();
  thread_.interrupt_and_join();
}

// The reader thread: fills blocks until the wrapped stream ends. A block
// cut short by a failure is still sent, so that its events come first.
void SPreadInThread::produce() {
  for (;;) {
    BlockChannel<Event>::Block* block = channel_.next_free();
    if (block == nullptr) return;
    try {
      fill(*block);
    } catch (...) {
      channel_.send();
      throw;
    }
    const bool at_end = block->size() < channel_.items_per_block();
    channel_.send();
    if (at_end) {
      channel_.finish();
      return;
    }
  }
}

// Fills `block` to its capacity, or less when the stream ends in it.
void SPreadInThread::fill(BlockChannel<Event>::Block& block) {
  const size_t capacity = channel_.items_per_block();
  while (block.size() < capacity) {
    const int kind = reader_->read_event();
    if (kind == 0) return;
    Event& event = block.emplace_back();
    event.kind = kind;
    event.cell = reader_->final_idx;
    if (kind != 1) continue;
    std::memcpy(event.f, reader_->point_f, sizeof event.f);
    std::memcpy(event.d, reader_->point_d, sizeof event.d);
  }
}

int SPreadInThread::read_event() {
  while (block_ == nullptr || next_ == block_->size()) {
    if (block_ != nullptr) {
      channel_.give_back();
      block_ = nullptr;
    }
    if (ended_) return 0;
    block_ = channel_.next_full(kPatience, on_delay_);
    next_ = 0;
    if (block_ == nullptr) {
      // The reader thread has finished, or failed, or another stage has
      // failed while the reader may still wait for input: a failure is the
      // run's.
      ended_ = true;
      if (const std::exception_ptr error = channel_.error()) {
        stop_thread();
        std::rethrow_exception(error);
      }
      thread_.join();
      take_header();
      return 0;
    }
  }
  const Event& event = (*block_)[next_++];
  if (event.kind == 1) {
    std::memcpy(point_f, event.f, sizeof point_f);
    std::memcpy(point_d, event.d, sizeof point_d);
    p_count++;
  } else if (event.kind == 2) {
    final_idx = event.cell;
  }
  return event.kind;
}

void SPreadInThread::close(bool close_file) {
  stop_thread();
  reader_->close(close_file);
  npoints = p_count;
  p_count = -1;
}

void SPreadInThread::report(FILE* out) const { reader_->report(out); }
