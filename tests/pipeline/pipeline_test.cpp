// The pipeline's stages on their own: a wrapped reader's events and a
// wrapped writer's calls arrive complete and in order across many blocks;
// a failure in the stage's thread reaches the caller with its message and
// status after everything before it; a caller that gives up while the
// stage's thread waits on a full channel does not hang.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "block_channel.h"
#include "failure.h"
#include "smwriteinthread.h"
#include "spreadinthread.h"

namespace {

// Points (i, -i, 2i) as floats and (i + 0.5, ...) as doubles, decoded as
// a text reader decodes them, with a finalization after every seventh,
// and a Failure with status 7 in place of event `fail_at` (-1: none). At
// the end of the stream it settles its offset, as a reader choosing one
// from its points does.
class CountingReader : public SPreader {
 public:
  CountingReader(int events, int fail_at) : events_(events), fail_at_(fail_at) {
    datatype = SP_FLOAT;
    decodes_doubles = true;
    p_count = 0;
  }
  int read_event() override {
    if (next_ == fail_at_) throw Failure("ERROR: reader failed at " + std::to_string(next_), 7);
    if (next_ == events_) {
      ensure_triple(offset_d)[0] = 42.0;
      return 0;
    }
    const int i = next_++;
    if (i % 7 == 6) {
      final_idx = i;
      return 2;
    }
    point_f[0] = static_cast<float>(i);
    point_f[1] = static_cast<float>(-i);
    point_f[2] = static_cast<float>(2 * i);
    point_d[0] = i + 0.5;
    p_count++;
    return 1;
  }
  void close(bool) override {
    npoints = p_count;
    p_count = -1;
  }

 private:
  int events_;
  int fail_at_;
  int next_ = 0;
};

// Reads `reader` to its end (or its failure), appending the events to
// `text`, one a line.
void drain(SPreader& reader, std::string& text) {
  for (int event; (event = reader.read_event()) != 0;) {
    text += event == 1 ? std::to_string(reader.point_f[0]) + " " + std::to_string(reader.point_f[2]) +
                             " " + std::to_string(reader.point_d[0])
                       : "cell " + std::to_string(reader.final_idx);
    text += "\n";
  }
}

TEST(SPreadInThread, DeliversEveryEventInOrderAndTheFailureAfterThem) {
  const int events = 100000;  // about 25 blocks
  CountingReader direct(events, -1);
  std::string expected;
  drain(direct, expected);

  SPreadInThread threaded(std::make_unique<CountingReader>(events, -1));
  EXPECT_TRUE(threaded.has_free_offset());
  std::string read;
  drain(threaded, read);
  EXPECT_TRUE(read == expected) << "the events differ from the wrapped reader's";
  ASSERT_TRUE(threaded.offset_d);
  EXPECT_EQ(threaded.offset_d[0], 42.0);
  EXPECT_EQ(threaded.p_count, direct.p_count);
  EXPECT_EQ(threaded.read_event(), 0);
  threaded.close();
  EXPECT_EQ(threaded.npoints, direct.p_count);

  for (const int fail_at : {0, 4095, 4096, 50001}) {
    SCOPED_TRACE(fail_at);
    CountingReader before(fail_at, -1);
    std::string read_before;
    drain(before, read_before);
    SPreadInThread failing(std::make_unique<CountingReader>(events, fail_at));
    std::string read_failing;
    try {
      drain(failing, read_failing);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), "ERROR: reader failed at " + std::to_string(fail_at));
      EXPECT_EQ(failure.status(), 7);
    }
    EXPECT_TRUE(read_failing == read_before) << "the events before the failure differ";
  }
}

TEST(SPreadInThread, ACallerThatGivesUpEarlyDoesNotWait) {
  // The reader thread fills every block and waits for a free one; the
  // wrapper goes away after one event.
  auto threaded = std::make_unique<SPreadInThread>(std::make_unique<CountingReader>(1 << 22, -1));
  EXPECT_EQ(threaded->read_event(), 1);
  threaded.reset();
}

// Delivers a few points, then waits in a read of a pipe nobody writes to,
// as a reader of a paused input does; an interrupted read is its end.
class PausingReader : public SPreader {
 public:
  explicit PausingReader(int fd) : fd_(fd) {
    datatype = SP_FLOAT;
    p_count = 0;
  }
  int read_event() override {
    if (delivered_ < 10) {
      point_f[0] = static_cast<float>(delivered_++);
      p_count++;
      return 1;
    }
    char byte;
    return read(fd_, &byte, 1) == 1 ? 2 : 0;
  }
  void close(bool) override { p_count = -1; }

 private:
  int fd_;
  int delivered_ = 0;
};

// Another stage's failure (the writer's) ends the caller's wait for a
// reader whose input has paused: the caller gets that failure, and the
// wrapper goes away without waiting for the input.
TEST(SPreadInThread, AnotherStagesFailureEndsTheWaitForAPausedInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto threaded = std::make_unique<SPreadInThread>(std::make_unique<PausingReader>(fds[0]));
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    threaded->stop_for(std::make_exception_ptr(Failure("ERROR: cannot write 'out'", 1)));
  });
  try {
    while (threaded->read_event() != 0) {
    }
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "ERROR: cannot write 'out'");
  }
  writer.join();
  threaded.reset();
  close(fds[0]);
  close(fds[1]);
}

// Records every call as text; fails with status 3 at vertex `fail_at`.
class RecordingWriter : public SMwriter {
 public:
  explicit RecordingWriter(int64_t fail_at = -1) : fail_at_(fail_at) {
    v_count = 0;
    f_count = 0;
  }
  std::string calls;

  void set_nverts(int64_t n) override { calls += "nverts " + std::to_string(n) + "\n"; }
  void write_vertex(const float* v) override {
    if (v_count == fail_at_) throw Failure("ERROR: cannot write vertex", 3);
    calls += "v " + std::to_string(v[0]) + "\n";
    v_count++;
  }
  void write_vertex(const double* v) override {
    calls += "vd " + std::to_string(v[0]) + "\n";
    v_count++;
  }
  void write_triangle(const int64_t* t, const bool* final) override {
    calls += "t " + std::to_string(t[0]) + " " + std::to_string(t[2]) + (final[1] ? " f" : "") + "\n";
    f_count++;
  }
  void write_triangle(const int64_t* t) override {
    calls += "t " + std::to_string(t[1]) + "\n";
    f_count++;
  }
  void write_finalized(int64_t i) override { calls += "x " + std::to_string(i) + "\n"; }
  void close(bool, bool) override {
    calls += "close\n";
    nverts = v_count;
    nfaces = f_count;
    v_count = f_count = -1;
  }

 private:
  int64_t fail_at_;
};

// A mesh stream of `vertices` vertices, each but the first two followed
// by a triangle, with a few of each kind of call, into `writer`; checks
// that v_count numbers the vertices as they are written.
void write_stream(SMwriter& writer, int vertices) {
  writer.set_nverts(vertices);
  for (int i = 0; i < vertices; i++) {
    ASSERT_EQ(writer.v_count, i);
    if (i % 1000 == 999) {
      const double position[3] = {i + 0.5, 0, 0};
      writer.write_vertex(position);
    } else {
      const float position[3] = {static_cast<float>(i), 0, 0};
      writer.write_vertex(position);
    }
    if (i < 2) continue;
    const int64_t corners[3] = {i - 2, i - 1, i};
    const bool final[3] = {true, i % 3 == 0, false};
    if (i % 5 == 0) {
      writer.write_triangle(corners);
    } else {
      writer.write_triangle(corners, final);
    }
    if (i % 11 == 0) writer.write_finalized(-1);
  }
}

TEST(SMwriteInThread, ReplaysEveryCallInOrderAndKeepsTheCounts) {
  const int vertices = 50000;  // about 12 blocks
  RecordingWriter direct;
  write_stream(direct, vertices);
  direct.close(true, true);

  auto recording = std::make_unique<RecordingWriter>();
  RecordingWriter& inner = *recording;
  SMwriteInThread threaded(std::move(recording));
  write_stream(threaded, vertices);
  EXPECT_EQ(threaded.f_count, vertices - 2);
  threaded.close(true, true);
  EXPECT_TRUE(inner.calls == direct.calls) << "the calls differ from the direct ones";
  EXPECT_EQ(threaded.nverts, vertices);
  EXPECT_EQ(threaded.nfaces, vertices - 2);
  EXPECT_EQ(threaded.v_count, -1);
}

TEST(SMwriteInThread, AFailedWriteReachesTheCallerWithItsMessageAndStatus) {
  for (const int64_t fail_at : {0, 20000}) {
    SCOPED_TRACE(fail_at);
    SMwriteInThread threaded(std::make_unique<RecordingWriter>(fail_at));
    // The hook hears of the failure from the writer's thread, at once.
    std::mutex heard_mutex;
    std::string heard;
    threaded.on_failure([&](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const Failure& failure) {
        std::lock_guard<std::mutex> lock(heard_mutex);
        heard = failure.what();
      }
    });
    try {
      write_stream(threaded, 50000);
      threaded.close(true, true);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), "ERROR: cannot write vertex");
      EXPECT_EQ(failure.status(), 3);
    }
    std::lock_guard<std::mutex> lock(heard_mutex);
    EXPECT_EQ(heard, "ERROR: cannot write vertex");
  }
}

// A waiting consumer sleeps until half the ring is sent; fewer blocks must
// still reach it when the producer waits for them to be used (a writer's
// header call), hurries it (before a wait elsewhere) or ends the stream, or
// the run would hang.
TEST(BlockChannel, FewerBlocksThanHalfTheRingReachAWaitingConsumer) {
  BlockChannel<int> channel(8, 4);
  std::mutex received_mutex;
  std::vector<int> received;
  std::thread consumer([&] {
    while (const BlockChannel<int>::Block* block = channel.next_full()) {
      {
        std::lock_guard<std::mutex> lock(received_mutex);
        received.insert(received.end(), block->begin(), block->end());
      }
      channel.give_back();
    }
  });
  const auto received_so_far = [&] {
    std::lock_guard<std::mutex> lock(received_mutex);
    return received;
  };
  const auto send = [&](int value) {
    BlockChannel<int>::Block* block = channel.next_free();
    ASSERT_NE(block, nullptr);
    block->push_back(value);
    channel.send();
  };
  // Time for the consumer to wait on the empty channel (were it not waiting
  // yet, it would take the block without waiting and prove nothing).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  send(1);
  ASSERT_TRUE(channel.wait_drained());
  EXPECT_EQ(received_so_far(), std::vector<int>{1});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the consumer waits again
  send(2);
  channel.hurry();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (received_so_far().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(received_so_far(), (std::vector<int>{1, 2}));
  send(3);
  channel.finish();
  consumer.join();
  EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
}

// A consumer kept waiting calls its delay hook once, and still receives
// what comes after.
TEST(BlockChannel, AConsumerKeptWaitingCallsItsDelayHookOnce) {
  BlockChannel<int> channel(8, 4);
  std::atomic<int> delays{0};
  std::thread producer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (delays == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    BlockChannel<int>::Block* block = channel.next_free();
    block->push_back(7);
    channel.send();
    channel.finish();
  });
  const BlockChannel<int>::Block* block =
      channel.next_full(std::chrono::milliseconds(5), [&] { delays++; });
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(*block, std::vector<int>{7});
  EXPECT_EQ(delays, 1);
  producer.join();
}

}  // namespace
