// The thread of one pipeline stage beside the main thread. Whatever the
// stage throws (a Failure, an allocation that failed) is caught in its own
// thread and handed to `carry`, which puts it into the channel the stage
// shares with the main thread; the main thread rethrows it there, so a
// failure in any thread ends the run with its one line and status, by the
// same unwinding as in a single thread. The thread is joined when the
// object goes away, so nothing outlives the run's objects.
#ifndef TRILACE_STAGE_THREAD_H
#define TRILACE_STAGE_THREAD_H

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class StageThread {
 public:
  StageThread() = default;
  StageThread(const StageThread&) = delete;
  StageThread& operator=(const StageThread&) = delete;
  ~StageThread() { join(); }

  // Runs `body` in a new thread; an exception escaping it goes to `carry`.
  // A thread that cannot be started ends the run with a Failure.
  void start(std::function<void()> body, std::function<void(std::exception_ptr)> carry);
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // Joins the thread after waking it from a system call it may be blocked
  // in: a reader waiting on a pipe that pauses would otherwise hold a run
  // that has stopped its channel (after a failure, typically) until the next
  // bytes arrive. Until the body has returned, the thread is sent a signal
  // whose handler does nothing and which does not restart calls, so a
  // blocked read returns EINTR (the C library's stream then reports an
  // error, or an early end); the body, whose channel is stopped, ends on its
  // own from there. Reads of regular files are not interrupted by signals,
  // and a body that is not blocked only takes the signal in passing.
  void interrupt_and_join();

 private:
  std::thread thread_;
  std::atomic<bool> body_returned_{false};
};

#endif
