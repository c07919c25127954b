// A mesh writer that runs another writer in a thread of its own, so that
// formatting and writing the mesh run beside the triangulation. The calls
// of the mesh stream (vertices, triangles, finalized vertices) are recorded
// in blocks and replayed into the wrapped writer in their order, so the
// bytes it writes are those it would write called directly. It works for
// any writer, since it knows nothing but the writer interface.
//
// The caller reads v_count back to number the vertices: this writer keeps
// both counts itself, one per vertex and per triangle as every writer does,
// so they never wait for the thread. Header calls (comments, counts,
// offset, box) wait until the thread has replayed everything before them
// and then go to the wrapped writer directly; so does close, whose
// warnings and failures therefore come from the caller's thread.
//
// A write that fails in the thread stops the channel; the failure is
// thrown from the caller's next call that hands over a block (or from
// close), and the run unwinds as it would in one thread.
#ifndef TRILACE_SMWRITEINTHREAD_H
#define TRILACE_SMWRITEINTHREAD_H

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "block_channel.h"
#include "smwriter.h"
#include "stage_thread.h"

class SMwriteInThread : public SMwriter {
 public:
  // Takes over `writer`, opened and not yet written to.
  explicit SMwriteInThread(std::unique_ptr<SMwriter> writer);
  ~SMwriteInThread() override;

  void add_comment(const char* comment) override;
  void set_nverts(int64_t nverts) override;
  void set_nfaces(int64_t nfaces) override;
  void set_offset(const double* offset) override;
  void set_boundingbox(const float* bb_min, const float* bb_max) override;
  void set_boundingbox(const double* bb_min, const double* bb_max) override;
  void write_vertex(const float* v_pos_f) override;
  void write_vertex(const double* v_pos_d) override;
  void write_triangle(const int64_t* t_idx, const bool* t_final) override;
  void write_triangle(const int64_t* t_idx) override;
  void write_finalized(int64_t final_idx) override;
  void close(bool close_file = true, bool update_counts = true) override;

  // Hands over what is recorded and waits until the thread has replayed
  // it, so that the wrapped writer's state may be read.
  void wait_until_written();
  // Hands over what is recorded, and has the thread write it now rather
  // than when more has come: the caller is about to wait for something
  // else, and a failure of these writes must not wait with it.
  void hand_over();
  // `hook` (none: empty) is called from the writer's thread with its
  // failure, as soon as it fails and before any call of the caller's can
  // meet it: the caller may then be waiting for something else than this
  // writer, its reader for one.
  void on_failure(std::function<void(std::exception_ptr)> hook);

 private:
  // One recorded call of the mesh stream.
  struct Call {
    enum Kind : uint8_t { kVertexF, kVertexD, kTriangleFinal, kTriangle, kFinalized } kind;
    bool final[3];
    union {
      float f[3];
      double d[3];
      int64_t idx[3];
    };
  };
  static constexpr size_t kBlocks = 8;
  static constexpr size_t kCallsPerBlock = 8192;

  // The slot for the next call, handing over the block when it is full.
  Call& record(Call::Kind kind);
  // Hands over the block being filled (when it holds anything).
  void send_block();
  // Rethrows the thread's failure once the channel has stopped.
  [[noreturn]] void rethrow_failure() const;
  void replay();
  void replay_call(const Call& call);
  void fail(std::exception_ptr error);

  std::unique_ptr<SMwriter> writer_;
  BlockChannel<Call> channel_;
  BlockChannel<Call>::Block* block_ = nullptr;  // the block being filled
  StageThread thread_;
  std::mutex hook_mutex_;
  std::function<void(std::exception_ptr)> failure_hook_;
};

#endif
