/*
 * Writes the progress line at most once every kInterval seconds, starting after kFirstLine
 * seconds. While the line is shown, the output's descriptor is registered with run_cleanup so that
 * a signal handler can erase it. finish erases the line and withdraws the registration. The text
 * comes from format, with resident memory read from /proc.
 */
#include "progress.h"

#include <unistd.h>

#include <cinttypes>

#include "run_cleanup.h"

Progress::Progress(FILE* out, int64_t announced)
    : out_(out), announced_(announced), start_(std::chrono::steady_clock::now()) {}

double Progress::seconds_since_start() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::update_at(int64_t points, int64_t triangles, double seconds) {
  // Example: an update at 1.9 s prints nothing and the first line shows at 2.1 s. After that, an
  // update at 2.4 s is skipped and one at 2.7 s prints.
  if (seconds < kFirstLine) return;
  if (last_line_ >= 0.0 && seconds - last_line_ < kInterval) return;
  last_line_ = seconds;
  char text[160];
  format(text, sizeof text, points, announced_, seconds, triangles, resident_memory_bytes());
  // Clear the rest of the line after the text, then return to its start, so
  // that any message printed before the next update overwrites it.
  fprintf(out_, "%s\033[K\r", text);
  fflush(out_);
  run_cleanup::set_progress_line(fileno(out_), true);
}

void Progress::finish() {
  if (last_line_ < 0.0) return;
  fputs("\033[K", out_);
  fflush(out_);
  run_cleanup::set_progress_line(fileno(out_), false);
  last_line_ = -1.0;
}

void Progress::format(char* text, size_t size, int64_t points, int64_t announced,
                      double seconds, int64_t triangles, int64_t resident_bytes) {
  char share[32] = "";
  if (announced > 0) {
    // With 250 of 1000 announced points the share reads " (25%)"; with no count announced it stays
    // empty.
    snprintf(share, sizeof share, " (%.0f%%)", 100.0 * static_cast<double>(points) /
                                                   static_cast<double>(announced));
  }
  const double rate = seconds > 0.0 ? static_cast<double>(points) / seconds / 1e6 : 0.0;
  // Shifting the resident bytes right by 20 gives whole mebibytes, while -1 passes through to mean
  // unknown.
  snprintf(text, size,
           "%" PRId64 " points read%s, %.2f million/s, %" PRId64 " triangles written, %" PRId64
           " MB resident",
           points, share, rate, triangles, resident_bytes < 0 ? -1 : resident_bytes >> 20);
}

int64_t resident_memory_bytes() {
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long long size = 0;
  long long resident = 0;
  const bool read = fscanf(statm, "%lld %lld", &size, &resident) == 2;
  fclose(statm);
  // The second field of statm counts resident pages, which the page size turns into bytes.
  return read ? resident * sysconf(_SC_PAGESIZE) : -1;
}
