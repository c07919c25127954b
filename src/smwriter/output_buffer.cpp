/*
 * Bytes are copied into the fixed block, and the pending bytes are handed to the sink.
 */
#include "output_buffer.h"

#include <algorithm>
#include <cstring>

void OutputBuffer::append(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // Pieces of at most the capacity keep each room request within the block.
    const std::size_t part = std::min(size, bytes_.size());
    char* p = room(part);
    memcpy(p, bytes, part);
    advance(p + part);
    bytes += part;
    size -= part;
  }
}

void OutputBuffer::flush() {
  if (used_ == 0) return;
  sink_(bytes_.data(), used_);
  used_ = 0;
}
