// The progress line of a long run: one line on a terminal, rewritten in
// place, with the points read (and their share of the announced count), the
// rate, the triangles written and the resident memory. It appears only once
// the run has taken a couple of seconds and is erased at the end, or when
// SIGINT, SIGTERM or SIGHUP ends the run (run_cleanup.h), so the lines
// printed after it stand as they would without it.
//
// The caller looks at the clock only through update, once every kStride
// points, so the per-point cost is one counter test.
#ifndef TRILACE_PROGRESS_H
#define TRILACE_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <cstdio>

class Progress {
 public:
  static constexpr int64_t kStride = int64_t{1} << 16;  // points between updates
  static constexpr double kFirstLine = 2.0;            // seconds before the first line
  static constexpr double kInterval = 0.5;             // seconds between lines

  // `announced`: the points the stream announces, -1 when it announces none.
  Progress(FILE* out, int64_t announced);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void update(int64_t points, int64_t triangles) {
    update_at(points, triangles, seconds_since_start());
  }
  // update at a given time since the start (the clock of update, for tests).
  void update_at(int64_t points, int64_t triangles, double seconds);
  // Erases the line, if one was shown, leaving the cursor at its start.
  void finish();

  // The line's text for the given figures, without control characters.
  static void format(char* text, size_t size, int64_t points, int64_t announced,
                     double seconds, int64_t triangles, int64_t resident_bytes);

 private:
  double seconds_since_start() const;

  FILE* out_;
  int64_t announced_;
  std::chrono::steady_clock::time_point start_;
  double last_line_ = -1.0;  // time of the last line shown; negative before the first
};

// Resident memory of this process in bytes, from /proc/self/statm; -1 when
// it cannot be read.
int64_t resident_memory_bytes();

#endif
