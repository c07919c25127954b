// A fixed block of bytes that a writer formats its records into, handed on
// to a sink whenever it fills and at flush: one bounds check per record on
// the hot path, and only large writes below it. The sink may change between
// flushes (the same formatting then goes to another file).
#ifndef TRILACE_OUTPUT_BUFFER_H
#define TRILACE_OUTPUT_BUFFER_H

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

class OutputBuffer {
 public:
  using Sink = std::function<void(const char* data, std::size_t size)>;

  explicit OutputBuffer(std::size_t capacity = kDefaultCapacity) : bytes_(capacity) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Where the bytes go from the next flush on.
  void set_sink(Sink sink) { sink_ = std::move(sink); }

  // Room for `size` bytes (at most the capacity) after the pending ones,
  // handed on first when too little is left. The caller writes at most
  // `size` bytes there and then calls advance with their end.
  char* room(std::size_t size) {
    if (bytes_.size() - used_ < size) flush();
    return bytes_.data() + used_;
  }
  void advance(const char* end) { used_ = static_cast<std::size_t>(end - bytes_.data()); }
  void append(const void* data, std::size_t size);
  // Hands the pending bytes to the sink.
  void flush();

  std::size_t capacity() const { return bytes_.size(); }

  static constexpr std::size_t kDefaultCapacity = 64 * 1024;

 private:
  std::vector<char> bytes_;
  std::size_t used_ = 0;
  Sink sink_;
};

#endif
