// Which LAS points a run keeps: a verdict per classification value (kept,
// left out by the list of kept classes, or by the list of dropped ones) and
// whether points flagged withheld are kept. The reader applies it before
// anything else sees a point.
#ifndef TRILACE_LAS_FILTER_H
#define TRILACE_LAS_FILTER_H

#include <array>
#include <cstdint>

class LasFilter {
 public:
  // Why a point is left out; kKept for a point that passes.
  enum Verdict : uint8_t { kKept = 0, kNotListed = 1, kDropped = 2, kWithheld = 3 };
  static constexpr int kVerdicts = 4;

  LasFilter() { verdicts_.fill(kKept); }

  // "2" or "2,9,17": numbers 0 to 255, comma-separated, nothing else. The
  // first keeps only the listed classes, the second leaves them out (a
  // class in both is left out). False, with the filter untouched, for a
  // malformed list.
  bool keep_only(const char* list);
  bool drop(const char* list);
  void keep_withheld() { keep_withheld_ = true; }

  Verdict verdict(unsigned classification, bool withheld) const {
    return withheld && !keep_withheld_ ? kWithheld : verdicts_[classification & 0xFF];
  }

 private:
  std::array<Verdict, 256> verdicts_;
  bool keep_withheld_ = false;
};

#endif
