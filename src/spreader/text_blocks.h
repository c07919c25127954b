// The lines of a text point file parsed in blocks by worker threads and
// handed back in file order, for a text reader whose parse-control string
// holds only fields (no ':' filter, no unknown symbol): then whether a line
// is a point, and which, depends on that line alone, so the lines can be
// parsed in any order and anywhere.
//
// The caller's thread reads the file a chunk at a time and cuts each chunk
// after its last line break (the rest of the line opens the next block);
// workers take the filled blocks in order and parse them; the caller takes
// the parsed blocks in order, parsing one itself when no worker has taken
// it yet, so it never waits for a block nobody parses. A ring of blocks
// allocated once carries them; a block goes back to be filled once read.
//
// Each line is seen as the reader's fgets sees it: its first kLineSize - 1
// bytes, with the line break when it fits, and a field cut by that limit is
// not read (see SPreader_txt::cut_field). A line longer than a chunk keeps
// only the bytes that decide this.
//
// A skipped line is reported at its place among the points. The caller
// counts it; its text comes with it for the first kKeptTexts skipped lines
// of a block, which covers the five warnings and the note after them
// whatever block they fall in.
#ifndef TRILACE_TEXT_BLOCKS_H
#define TRILACE_TEXT_BLOCKS_H

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class TextBlocks {
 public:
  enum Item { kEnd, kPoint, kSkipped };
  static constexpr size_t kKeptTexts = 6;
  // Sixteen threads parse text far faster than a triangulation takes its
  // points; more would only hold more blocks (two for each, half a
  // megabyte a block).
  static constexpr unsigned kMostWorkers = 15;

  // Reads `file` from where it stands, with `workers` threads besides the
  // caller's (none: the caller parses every block).
  TextBlocks(FILE* file, const char* parse_string, unsigned workers);
  ~TextBlocks();
  TextBlocks(const TextBlocks&) = delete;
  TextBlocks& operator=(const TextBlocks&) = delete;

  // The next line that is a point (into `point`) or is skipped (`skipped`
  // its text, null when not kept), or the end of the file, after which it
  // keeps returning kEnd. The coordinates of `point` at the first call are
  // where every point starts: those the parse string does not name keep
  // them, as they keep the reader's last point when it reads line by line
  // (which may be a point held back and delivered after the lines before
  // these were parsed).
  Item next(double* point, const char*& skipped);

  // Cuts `text` into lines and parses them: used by the workers, and on its
  // own by tests.
  struct Parsed {
    std::vector<double> points;                  // x y z of each point
    std::vector<size_t> skips;                   // points before each skipped line
    std::vector<std::vector<char>> kept_texts;   // of the first kKeptTexts skips
  };
  static void parse(const std::vector<char>& text, const char* parse_string,
                    const double* start_point, Parsed& parsed);

 private:
  static constexpr size_t kChunkBytes = 256 << 10;
  enum State { kEmpty, kFilled, kParsing, kParsed };
  struct Block {
    std::vector<char> text;  // whole lines
    Parsed parsed;
    State state = kEmpty;
  };

  FILE* file_;
  const char* parse_string_;
  double start_point_[3];  // set by the first next()
  std::vector<Block> ring_;
  unsigned wanted_workers_;
  std::vector<char> carry_;  // the start of a line the last chunk cut
  bool file_ended_ = false;
  uint64_t filled_ = 0;      // blocks filled, in order
  uint64_t claimed_ = 0;     // blocks taken for parsing
  uint64_t taken_ = 0;       // blocks the caller has read
  bool started_ = false;
  size_t next_point_ = 0;    // in the block being read
  size_t next_skip_ = 0;
  std::mutex mutex_;
  std::condition_variable filled_cv_;  // workers wait for a block to parse
  std::condition_variable parsed_cv_;  // the caller waits for its block
  bool caller_waits_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;

  void start();
  bool fill(std::vector<char>& text);
  void skip_rest_of_line(std::vector<char>& text);
  void refill(Block& block);
  Block* block_to_read();
  void work();
};

#endif
