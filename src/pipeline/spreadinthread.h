// A reader that runs another reader in a thread of its own, so that
// parsing, decoding and the -finalize streaming pass run beside the
// triangulation. The wrapped reader's events travel to the caller in
// blocks, in their order, through a bounded channel: the caller sees the
// same stream, event by event, as from the wrapped reader itself, so the
// mesh that comes of it is the same to the byte. It works for any reader,
// since it knows nothing but the reader interface.
//
// The wrapper takes over the reader where it stands (just opened, or read
// up to its first point, which stays the current point) together with its
// header fields, and takes them again at the end of the stream, where a
// reader may have settled some of them (an offset chosen from its points).
// Every point carries both point_f and point_d, so that a reader that
// decodes doubles into floats stays one for whoever reads through it. A
// failure of the wrapped reader reaches the caller after the events read
// before it, so the run ends as it would in one thread.
#ifndef TRILACE_SPREADINTHREAD_H
#define TRILACE_SPREADINTHREAD_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "block_channel.h"
#include "spreader.h"
#include "stage_thread.h"

class SPreadInThread : public SPreader {
 public:
  explicit SPreadInThread(std::unique_ptr<SPreader> reader);
  ~SPreadInThread() override;

  int read_event() override;
  // Stops the thread, then closes the wrapped reader.
  void close(bool close_file = true) override;
  // The wrapped reader's report; valid once the end has been read.
  void report(FILE* out) const override;
  // Another stage has failed (from any thread): a read_event waiting for
  // events, or the next one, rethrows `error` instead of waiting for input.
  void stop_for(std::exception_ptr error) { channel_.stop(error); }
  // `hook` (none: empty) is called on the caller's thread when a
  // read_event has waited kPatience for the input (which may pause for
  // good), before it waits on: the caller hands over what it holds for
  // other stages, so that they do not wait with it.
  void on_input_delay(std::function<void()> hook) { on_delay_ = std::move(hook); }

 private:
  // One event of the wrapped stream: its kind (read_event's value), the
  // cell of a finalization, the point in both precisions.
  struct Event {
    int32_t kind;
    int32_t cell;
    float f[3];
    double d[3];
  };
  static constexpr size_t kBlocks = 8;
  static constexpr size_t kEventsPerBlock = 4096;
  // Far beyond the time a reader takes for a block, and short for a user.
  static constexpr std::chrono::milliseconds kPatience{50};

  // Copies the wrapped reader's header fields (the thread must not be
  // reading it).
  void take_header();
  void stop_thread();
  void produce();
  void fill(BlockChannel<Event>::Block& block);

  std::unique_ptr<SPreader> reader_;
  BlockChannel<Event> channel_;
  const BlockChannel<Event>::Block* block_ = nullptr;  // the block being read
  size_t next_ = 0;                                    // its next event
  bool ended_ = false;
  std::function<void()> on_delay_;
  StageThread thread_;
};

#endif
