#include "text_blocks.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "spreader_txt.h"

TextBlocks::TextBlocks(FILE* file, const char* parse_string, unsigned workers)
    : file_(file),
      parse_string_(parse_string),
      ring_(2 * (size_t{workers} + 1)),
      wanted_workers_(workers) {}

// The workers start with the first read, so that inputs opened long before
// they are read (one of several) hold no idle threads.
void TextBlocks::start() {
  started_ = true;
  workers_.reserve(wanted_workers_);
  for (unsigned i = 0; i < wanted_workers_; i++) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers: the caller parses what they leave
    }
  }
  for (Block& block : ring_) refill(block);
}

TextBlocks::~TextBlocks() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  filled_cv_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TextBlocks::parse(const std::vector<char>& text, const char* parse_string,
                       const double* start_point, Parsed& parsed) {
  parsed.points.clear();
  parsed.skips.clear();
  parsed.kept_texts.clear();
  // A coordinate the parse string does not name keeps its value from
  // before the blocks; one it names is written by every point.
  double point[3] = {start_point[0], start_point[1], start_point[2]};
  float a = 0.0f;
  int r = 0;
  double t = 0.0;
  char line[SPreader_txt::kLineSize];
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); at < end;) {
    const char* const line_break = static_cast<const char*>(memchr(at, '\n', end - at));
    const char* const line_end = line_break ? line_break + 1 : end;
    const size_t length = static_cast<size_t>(line_end - at);
    const size_t kept = std::min(length, SPreader_txt::kLineSize - 1);
    memcpy(line, at, kept);
    line[kept] = '\0';
    // The buffer filled without the line break: the byte after it tells
    // whether the cut went through a field.
    const char* partial = nullptr;
    if (length > kept && at[kept] != '\n' && !SPreader_txt::is_separator(at[kept])) {
      partial = SPreader_txt::cut_field(line);
    }
    at = line_end;
    if (SPreader_txt::parse_line(line, partial, parse_string, point, a, r, t)) {
      parsed.points.insert(parsed.points.end(), point, point + 3);
      continue;
    }
    const size_t text_length = strlen(line);
    if (text_length < 2) continue;  // passed over silently, uncounted
    parsed.skips.push_back(parsed.points.size() / 3);
    if (parsed.kept_texts.size() < kKeptTexts) {
      parsed.kept_texts.emplace_back(line, line + text_length + 1);
    }
  }
}

// Fills `text` with whole lines: what the last chunk cut, then the file.
// The piece after the last line break waits for the next block. False when
// the file had nothing more.
bool TextBlocks::fill(std::vector<char>& text) {
  text.swap(carry_);
  carry_.clear();
  while (!file_ended_) {
    const size_t at = text.size();
    text.resize(kChunkBytes);
    const size_t got = fread(text.data() + at, 1, kChunkBytes - at, file_);
    text.resize(at + got);
    file_ended_ = at + got < kChunkBytes;
    const auto last_break = std::find(text.rbegin(), text.rend(), '\n');
    if (last_break != text.rend()) {
      carry_.assign(last_break.base(), text.end());
      text.erase(last_break.base(), text.end());
      return true;
    }
    // One line fills the whole chunk: keep what decides how it is read.
    if (!file_ended_) skip_rest_of_line(text);
  }
  return !text.empty();
}

// `text` is the start of a line longer than a chunk: it keeps the bytes an
// fgets of kLineSize sees and the one after them, the rest of the line is
// read past, its line break kept.
void TextBlocks::skip_rest_of_line(std::vector<char>& text) {
  text.resize(SPreader_txt::kLineSize);
  for (int c; (c = getc(file_)) != EOF;) {
    if (c == '\n') {
      text.push_back('\n');
      return;
    }
  }
  file_ended_ = true;
}

void TextBlocks::refill(Block& block) {
  if (file_ended_ && carry_.empty()) return;
  if (!fill(block.text)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  block.state = kFilled;
  filled_++;
  filled_cv_.notify_one();
}

// The block to read next, parsed (here when no worker has taken it); null
// at the end of the file.
TextBlocks::Block* TextBlocks::block_to_read() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  if (taken_ == filled_) return nullptr;
  Block& block = ring_[taken_ % ring_.size()];
  if (block.state == kFilled) {
    // Every block before it was taken: it is the next to parse.
    claimed_++;
    block.state = kParsing;
    lock.unlock();
    parse(block.text, parse_string_, start_point_, block.parsed);
    lock.lock();
    block.state = kParsed;
    return &block;
  }
  caller_waits_ = true;
  parsed_cv_.wait(lock, [&] { return block.state == kParsed || failure_; });
  caller_waits_ = false;
  if (failure_) std::rethrow_exception(failure_);
  return &block;
}

TextBlocks::Item TextBlocks::next(double* point, const char*& skipped) {
  if (!started_) {
    std::copy(point, point + 3, start_point_);
    start();
  }
  while (Block* block = block_to_read()) {
    const Parsed& parsed = block->parsed;
    if (next_skip_ < parsed.skips.size() && parsed.skips[next_skip_] == next_point_) {
      skipped = next_skip_ < parsed.kept_texts.size() ? parsed.kept_texts[next_skip_].data()
                                                      : nullptr;
      next_skip_++;
      return kSkipped;
    }
    if (3 * next_point_ < parsed.points.size()) {
      std::copy_n(parsed.points.data() + 3 * next_point_, 3, point);
      next_point_++;
      return kPoint;
    }
    next_point_ = next_skip_ = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      block->state = kEmpty;
      taken_++;
    }
    refill(*block);
  }
  return kEnd;
}

// A worker: parses the filled blocks in order, one at a time, until the
// reader goes away. A failure (an allocation) stops the reading with it.
void TextBlocks::work() {
  try {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      filled_cv_.wait(lock, [&] { return stopping_ || claimed_ < filled_; });
      if (stopping_) return;
      Block& block = ring_[claimed_++ % ring_.size()];
      block.state = kParsing;
      lock.unlock();
      parse(block.text, parse_string_, start_point_, block.parsed);
      lock.lock();
      block.state = kParsed;
      if (caller_waits_) parsed_cv_.notify_one();
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::current_exception();
    parsed_cv_.notify_one();
  }
}
