/*
 * Lets the caller hand writer calls to a second thread. Each write_* call is copied into a Call in
 * the current block; full blocks go through the channel to replay(), which makes the same calls on
 * the wrapped writer in the same order. Header setters and close first wait until every recorded
 * call has been written, then call the writer directly, so the two threads never use it at once. A
 * failure on the writer thread stops the channel and is rethrown to the caller at its next record
 * or wait.
 */
#include "smwriteinthread.h"

#include <cstring>
#include <exception>
#include <utility>

#include "failure.h"

SMwriteInThread::SMwriteInThread(std::unique_ptr<SMwriter> writer)
    : writer_(std::move(writer)), channel_(kBlocks, kCallsPerBlock) {
  // The counts start from the wrapped writer's, so that numbering continues where it stands.
  v_count = writer_->v_count;
  f_count = writer_->f_count;
  thread_.start([this] { replay(); }, [this](std::exception_ptr error) { fail(error); });
}

void SMwriteInThread::on_failure(std::function<void(std::exception_ptr)> hook) {
  std::lock_guard<std::mutex> lock(hook_mutex_);
  failure_hook_ = std::move(hook);
}

// The writer thread failed: whoever the hook names learns it at once (the
// caller may be waiting elsewhere), and the caller at its next hand-over.
// The hook runs first, so a caller that has met the failure knows that the
// hook has heard of it too.
void SMwriteInThread::fail(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> lock(hook_mutex_);
    if (failure_hook_) failure_hook_(error);
  }
  // Stopping after the hook wakes a caller blocked in next_free or wait_drained, which then
  // rethrows this error.
  channel_.stop(error);
}

SMwriteInThread::~SMwriteInThread() {
  // Stopping first ends a next_full that may be waiting, so that join can return.
  channel_.stop();
  thread_.join();
}

// The writer thread: replays block after block until the stream ends.
void SMwriteInThread::replay() {
  while (const BlockChannel<Call>::Block* block = channel_.next_full()) {
    for (const Call& call : *block) replay_call(call);
    channel_.give_back();
  }
}

void SMwriteInThread::replay_call(const Call& call) {
  switch (call.kind) {
    case Call::kVertexF:
      writer_->write_vertex(call.f);
      break;
    case Call::kVertexD:
      writer_->write_vertex(call.d);
      break;
    case Call::kTriangleFinal:
      writer_->write_triangle(call.idx, call.final);
      break;
    case Call::kTriangle:
      writer_->write_triangle(call.idx);
      break;
    case Call::kFinalized:
      writer_->write_finalized(call.idx[0]);
      break;
  }
}

void SMwriteInThread::rethrow_failure() const {
  const std::exception_ptr error = channel_.error();
  if (error) std::rethrow_exception(error);
  // The channel can stop without an error, and the caller still must not go on.
  throw Failure("ERROR: the writer thread stopped");
}

SMwriteInThread::Call& SMwriteInThread::record(Call::Kind kind) {
  // A full block goes out before the next call is recorded, so a block never holds more than
  // items_per_block calls.
  if (block_ != nullptr && block_->size() == channel_.items_per_block()) send_block();
  if (block_ == nullptr) {
    block_ = channel_.next_free();
    if (block_ == nullptr) rethrow_failure();
  }
  Call& call = block_->emplace_back();
  call.kind = kind;
  return call;
}

void SMwriteInThread::send_block() {
  if (block_ == nullptr) return;
  // The block is dropped before it is sent, so that the producer never touches a block the
  // consumer may already be reading.
  block_ = nullptr;
  channel_.send();
}

void SMwriteInThread::wait_until_written() {
  send_block();
  if (!channel_.wait_drained()) rethrow_failure();
}

void SMwriteInThread::hand_over() {
  send_block();
  // Sends the partial block and lets a waiting writer thread take it now rather than after half
  // the ring fills.
  channel_.hurry();
}

void SMwriteInThread::add_comment(const char* comment) {
  // Draining first keeps the comment in order after every queued call and leaves writer_ idle on
  // its own thread.
  wait_until_written();
  writer_->add_comment(comment);
}

void SMwriteInThread::set_nverts(int64_t n) {
  wait_until_written();
  writer_->set_nverts(n);
}

void SMwriteInThread::set_nfaces(int64_t n) {
  wait_until_written();
  writer_->set_nfaces(n);
}

void SMwriteInThread::set_offset(const double* offset) {
  wait_until_written();
  writer_->set_offset(offset);
}

void SMwriteInThread::set_boundingbox(const float* bb_min, const float* bb_max) {
  wait_until_written();
  writer_->set_boundingbox(bb_min, bb_max);
}

void SMwriteInThread::set_boundingbox(const double* bb_min, const double* bb_max) {
  wait_until_written();
  writer_->set_boundingbox(bb_min, bb_max);
}

void SMwriteInThread::write_vertex(const float* v_pos_f) {
  std::memcpy(record(Call::kVertexF).f, v_pos_f, 3 * sizeof(float));
  v_count++;
}

void SMwriteInThread::write_vertex(const double* v_pos_d) {
  std::memcpy(record(Call::kVertexD).d, v_pos_d, 3 * sizeof(double));
  v_count++;
}

void SMwriteInThread::write_triangle(const int64_t* t_idx, const bool* t_final) {
  Call& call = record(Call::kTriangleFinal);
  std::memcpy(call.idx, t_idx, 3 * sizeof(int64_t));
  std::memcpy(call.final, t_final, 3 * sizeof(bool));
  f_count++;
}

void SMwriteInThread::write_triangle(const int64_t* t_idx) {
  std::memcpy(record(Call::kTriangle).idx, t_idx, 3 * sizeof(int64_t));
  f_count++;
}

void SMwriteInThread::write_finalized(int64_t final_idx) {
  record(Call::kFinalized).idx[0] = final_idx;
}

void SMwriteInThread::close(bool close_file, bool update_counts) {
  wait_until_written();
  // finish ends the loop in replay, and join lets the wrapped writer be closed on this thread.
  channel_.finish();
  thread_.join();
  writer_->close(close_file, update_counts);
  nverts = writer_->nverts;
  nfaces = writer_->nfaces;
  v_count = -1;
  f_count = -1;
}
