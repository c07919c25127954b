// Speed of the text point reader alone: opens a text file through the opener
// (the way the program does) and reads every event, reporting the time.
//
// Usage: txt_read_bench FILE [LINES]
//   With LINES, FILE is first written with that many random "x y z" lines
//   (large coordinates with three decimals, separators mixed).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "spreadopener.h"

namespace {

bool write_points(const char* path, long lines) {
  FILE* file = fopen(path, "w");
  if (!file) return false;
  std::mt19937 random(1);
  std::uniform_real_distribution<double> coordinate(0.0, 10000.0);
  const char* const separators[] = {" ", "\t", ","};
  for (long i = 0; i < lines; i++) {
    const char* sep = separators[i % 3];
    fprintf(file, "%.3f%s%.3f%s%.2f\n", 650000.0 + coordinate(random), sep,
            5200000.0 + coordinate(random), sep, coordinate(random) / 100);
  }
  return fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE [LINES]\n", argv[0]);
    return 1;
  }
  if (argc > 2 && !write_points(argv[1], atol(argv[2]))) {
    fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  SPreadOpener opener;
  opener.set_file_name(argv[1]);
  opener.set_file_format("txt");
  std::unique_ptr<SPreader> reader = opener.open();
  if (!reader) return 1;
  long points = 0;
  double checksum = 0.0;  // keeps the reads observable
  for (int event; (event = reader->read_event()) != 0;) {
    if (event == 1) {
      points++;
      checksum += reader->point_f[0];
    }
  }
  reader->close(true);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("read %ld points in %.3f s (checksum %g)\n", points, seconds, checksum);
  return 0;
}
