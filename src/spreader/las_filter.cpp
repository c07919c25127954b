/*
 * Parses comma-separated class lists into a local bitset, so a malformed list leaves the verdicts
 * untouched. keep_only changes only classes that are still kept, and drop overrides any verdict,
 * so a class named in both lists ends up dropped in either order of calls.
 */
#include "las_filter.h"

#include <bitset>
#include <cctype>

namespace {

// The classes of a comma-separated list; false for anything but numbers
// 0..255 between single commas.
bool parse_classes(const char* list, std::bitset<256>& classes) {
  if (list == nullptr) return false;
  const char* p = list;
  for (;;) {
    // Rejects an empty list, a leading or doubled comma, a trailing comma as in "2,", and blanks.
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    unsigned value = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); p++) {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      // Checked after each digit, so "2560" is rejected before the value can grow further.
      if (value > 255) return false;
    }
    classes.set(value);
    if (*p == '\0') return true;
    if (*p++ != ',') return false;
  }
}

}  // namespace

bool LasFilter::keep_only(const char* list) {
  std::bitset<256> classes;
  if (!parse_classes(list, classes)) return false;
  for (size_t c = 0; c < verdicts_.size(); c++) {
    if (!classes[c] && verdicts_[c] == kKept) verdicts_[c] = kNotListed;
  }
  return true;
}

bool LasFilter::drop(const char* list) {
  std::bitset<256> classes;
  if (!parse_classes(list, classes)) return false;
  for (size_t c = 0; c < verdicts_.size(); c++) {
    if (classes[c]) verdicts_[c] = kDropped;
  }
  return true;
}
