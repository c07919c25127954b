#include "predicates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Point = std::array<double, 2>;

int sign_of(double v) { return (v > 0.0) - (v < 0.0); }

// Signs of the predicates for points given as an array, in the given order.
int orient_sign(const std::vector<Point>& p) {
  return sign_of(orient2d(p[0].data(), p[1].data(), p[2].data()));
}
int incircle_sign(const std::vector<Point>& p) {
  return sign_of(incircle(p[0].data(), p[1].data(), p[2].data(), p[3].data()));
}

class PredicatesTest : public ::testing::Test {
 protected:
  void SetUp() override { exactinit(); }
};

// ---------------------------------------------------------------------------
// Exact reference: two's-complement integers wide enough for the in-circle
// determinant of 54-bit integer coordinate differences (about 2^220).

class WideInt {
 public:
  explicit WideInt(int64_t v) {
    const uint64_t bits = static_cast<uint64_t>(v);
    limb_.fill(v < 0 ? 0xffffffffu : 0u);
    limb_[0] = static_cast<uint32_t>(bits);
    limb_[1] = static_cast<uint32_t>(bits >> 32);
  }

  friend WideInt operator+(const WideInt& a, const WideInt& b) {
    WideInt r(0);
    uint64_t carry = 0;
    for (size_t i = 0; i < kLimbs; ++i) {
      const uint64_t t = uint64_t{a.limb_[i]} + b.limb_[i] + carry;
      r.limb_[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    return r;
  }
  friend WideInt operator-(const WideInt& a, const WideInt& b) {
    WideInt negb(0);
    for (size_t i = 0; i < kLimbs; ++i) negb.limb_[i] = ~b.limb_[i];
    return a + negb + WideInt(1);
  }
  // Truncated product; exact as long as the true product fits.
  friend WideInt operator*(const WideInt& a, const WideInt& b) {
    WideInt r(0);
    for (size_t i = 0; i < kLimbs; ++i) {
      uint64_t carry = 0;
      for (size_t j = 0; i + j < kLimbs; ++j) {
        const uint64_t t = uint64_t{r.limb_[i + j]} + uint64_t{a.limb_[i]} * b.limb_[j] + carry;
        r.limb_[i + j] = static_cast<uint32_t>(t);
        carry = t >> 32;
      }
    }
    return r;
  }

  int sign() const {
    if (limb_[kLimbs - 1] & 0x80000000u) return -1;
    return std::any_of(limb_.begin(), limb_.end(), [](uint32_t l) { return l != 0; }) ? 1 : 0;
  }

 private:
  static constexpr size_t kLimbs = 16;
  std::array<uint32_t, kLimbs> limb_;
};

using IntPoint = std::array<int64_t, 2>;

int exact_orient_sign(const std::vector<IntPoint>& p) {
  const WideInt acx = WideInt(p[0][0]) - WideInt(p[2][0]);
  const WideInt acy = WideInt(p[0][1]) - WideInt(p[2][1]);
  const WideInt bcx = WideInt(p[1][0]) - WideInt(p[2][0]);
  const WideInt bcy = WideInt(p[1][1]) - WideInt(p[2][1]);
  return (acx * bcy - acy * bcx).sign();
}

int exact_incircle_sign(const std::vector<IntPoint>& p) {
  WideInt det(0);
  for (int i = 0; i < 3; ++i) {
    const IntPoint& a = p[i];
    const IntPoint& b = p[(i + 1) % 3];
    const IntPoint& c = p[(i + 2) % 3];
    const WideInt adx = WideInt(a[0]) - WideInt(p[3][0]);
    const WideInt ady = WideInt(a[1]) - WideInt(p[3][1]);
    const WideInt bdx = WideInt(b[0]) - WideInt(p[3][0]);
    const WideInt bdy = WideInt(b[1]) - WideInt(p[3][1]);
    const WideInt cdx = WideInt(c[0]) - WideInt(p[3][0]);
    const WideInt cdy = WideInt(c[1]) - WideInt(p[3][1]);
    det = det + (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy);
  }
  return det.sign();
}

// The determinants in plain double arithmetic, to show which cases defeat them.
int plain_orient_sign(const std::vector<Point>& p) {
  return sign_of((p[0][0] - p[2][0]) * (p[1][1] - p[2][1]) -
                 (p[0][1] - p[2][1]) * (p[1][0] - p[2][0]));
}

int plain_incircle_sign(const std::vector<Point>& p) {
  double det = 0.0;
  for (int i = 0; i < 3; ++i) {
    const Point& a = p[i];
    const Point& b = p[(i + 1) % 3];
    const Point& c = p[(i + 2) % 3];
    const double adx = a[0] - p[3][0], ady = a[1] - p[3][1];
    const double bdx = b[0] - p[3][0], bdy = b[1] - p[3][1];
    const double cdx = c[0] - p[3][0], cdy = c[1] - p[3][1];
    det += (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy);
  }
  return sign_of(det);
}

// ---------------------------------------------------------------------------
// Nearly degenerate integer configurations spread across the origin so that
// coordinate differences often exceed 53 bits and round. Candidates with a
// coordinate that is not an exact double are drawn again.

class DegenerateGenerator {
 public:
  explicit DegenerateGenerator(uint64_t seed) : rng_(seed) {}

  // Three points on a line through a point near the origin, spread over the
  // whole coordinate range, one of them nudged by up to two units (often not
  // at all), in random order.
  std::vector<IntPoint> near_collinear() {
    constexpr int64_t kSpread = int64_t{1} << 53;
    for (;;) {
      const IntPoint o{uniform(20), uniform(20)};
      const IntPoint d{magnitude_between(20, 21), magnitude_between(20, 21)};
      const int64_t reach = kSpread / std::max(std::llabs(d[0]), std::llabs(d[1]));
      std::vector<IntPoint> p(3);
      for (IntPoint& q : p) {
        const int64_t t = std::uniform_int_distribution<int64_t>(-reach, reach)(rng_);
        q = {o[0] + t * d[0], o[1] + t * d[1]};
      }
      nudge(p[2]);
      if (fits(p)) return shuffled(p);
    }
  }

  // Four of the eight points o +- R v on a circle about o, where R turns by
  // the angle of a Pythagorean triple (or not at all) and scales by 1105 over
  // its hypotenuse, so every point is an integer. Far from the origin only
  // coarse coordinates are exact doubles, so the points mix granularities.
  // One of them is nudged by up to two units; they come in random order.
  std::vector<IntPoint> near_cocircular() {
    static constexpr int64_t kScale = 1105;  // 5 * 13 * 17
    static constexpr int64_t kTurns[4][3] = {{1, 0, 1}, {3, 4, 5}, {5, 12, 13}, {8, 15, 17}};
    std::array<int, 8> choice{0, 1, 2, 3, 4, 5, 6, 7};
    for (;;) {
      const IntPoint o{uniform(20), uniform(20)};
      const IntPoint v{uniform(44), uniform(44)};
      std::shuffle(choice.begin(), choice.end(), rng_);
      std::vector<IntPoint> c;
      for (int k = 0; k < 4; ++k) {
        const int64_t* turn = kTurns[choice[k] % 4];
        const int64_t s = (choice[k] < 4 ? 1 : -1) * kScale / turn[2];
        c.push_back({o[0] + s * (turn[0] * v[0] - turn[1] * v[1]), o[1] + s * (turn[1] * v[0] + turn[0] * v[1])});
      }
      nudge(c[3]);
      if (fits(c)) return shuffled(c);
    }
  }

  // Points on a tiny grid: many collinear and cocircular subsets.
  std::vector<IntPoint> small_grid(int count) {
    std::uniform_int_distribution<int64_t> coordinate(-3, 3);
    std::vector<IntPoint> p(count);
    for (IntPoint& q : p) q = {coordinate(rng_), coordinate(rng_)};
    return p;
  }

  // A power of two to scale a case by, which changes no sign.
  int exponent() { return std::uniform_int_distribution<int>(-60, 60)(rng_); }

 private:
  int64_t uniform(int bits) {
    const int64_t limit = (int64_t{1} << bits) - 1;
    return std::uniform_int_distribution<int64_t>(-limit, limit)(rng_);
  }
  // A random sign times a magnitude in [2^low, 2^high).
  int64_t magnitude_between(int low, int high) {
    const int64_t m = std::uniform_int_distribution<int64_t>(int64_t{1} << low, (int64_t{1} << high) - 1)(rng_);
    return std::uniform_int_distribution<int>(0, 1)(rng_) ? m : -m;
  }
  void nudge(IntPoint& p) {
    if (std::uniform_int_distribution<int>(0, 3)(rng_) == 0) return;
    std::uniform_int_distribution<int64_t> offset(-2, 2);
    p[0] += offset(rng_);
    p[1] += offset(rng_);
  }
  static bool exact_double(int64_t v) {
    return std::llabs(v) < (int64_t{1} << 62) && static_cast<int64_t>(static_cast<double>(v)) == v;
  }
  static bool fits(const std::vector<IntPoint>& p) {
    return std::all_of(p.begin(), p.end(),
                       [](const IntPoint& q) { return exact_double(q[0]) && exact_double(q[1]); });
  }
  std::vector<IntPoint> shuffled(std::vector<IntPoint> p) {
    std::shuffle(p.begin(), p.end(), rng_);
    return p;
  }

  std::mt19937_64 rng_;
};

std::vector<Point> to_doubles(const std::vector<IntPoint>& p, int exponent) {
  std::vector<Point> r;
  for (const IntPoint& q : p) {
    r.push_back({std::ldexp(static_cast<double>(q[0]), exponent),
                 std::ldexp(static_cast<double>(q[1]), exponent)});
  }
  return r;
}

// True when some coordinate difference between the points rounds in double.
bool has_rounded_difference(const std::vector<IntPoint>& p) {
  for (const IntPoint& a : p) {
    for (const IntPoint& b : p) {
      for (int k = 0; k < 2; ++k) {
        const double diff = static_cast<double>(a[k]) - static_cast<double>(b[k]);
        if (static_cast<int64_t>(diff) != a[k] - b[k]) return true;
      }
    }
  }
  return false;
}

// Calls check(permuted points, parity) for every permutation of p; parity is
// -1 for odd permutations.
template <typename Check>
void for_each_permutation(const std::vector<Point>& p, Check check) {
  std::vector<int> order(p.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  do {
    int inversions = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      for (size_t j = i + 1; j < order.size(); ++j) inversions += order[i] > order[j];
    }
    std::vector<Point> q;
    for (int i : order) q.push_back(p[i]);
    check(q, inversions % 2 ? -1 : 1);
  } while (std::next_permutation(order.begin(), order.end()));
}

// ---------------------------------------------------------------------------
// Fixture files: one case per line, "index coordinates... expected_sign".

struct FixtureFile {
  const char* name;
  int points;
};

class PredicatesFixtureFileTest : public ::testing::TestWithParam<FixtureFile> {
 protected:
  void SetUp() override { exactinit(); }
};

TEST_P(PredicatesFixtureFileTest, EveryLineHasTheExpectedSign) {
  const FixtureFile& fixture = GetParam();
  const std::string path = std::string(TRILACE_TEST_DATA) + "/predicates/" + fixture.name;
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot open " << path;

  std::string line;
  int line_number = 0;
  int cases = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (line.empty()) continue;
    std::istringstream fields(line);
    long index;
    std::vector<Point> p(fixture.points);
    int expected;
    fields >> index;
    for (Point& q : p) fields >> q[0] >> q[1];
    fields >> expected;
    ASSERT_TRUE(fields) << fixture.name << " line " << line_number << ": cannot parse";
    const int got = fixture.points == 3 ? orient_sign(p) : incircle_sign(p);
    EXPECT_EQ(got, expected) << fixture.name << " line " << line_number << ": " << line;
    ++cases;
  }
  EXPECT_GT(cases, 0) << path << " holds no cases";
}

INSTANTIATE_TEST_SUITE_P(Files, PredicatesFixtureFileTest,
                         ::testing::Values(FixtureFile{"orient2d.txt", 3}, FixtureFile{"incircle.txt", 4},
                                           FixtureFile{"orient2d_hard.txt", 3},
                                           FixtureFile{"incircle_hard.txt", 4}),
                         [](const ::testing::TestParamInfo<FixtureFile>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

// ---------------------------------------------------------------------------

TEST_F(PredicatesTest, SignConventions) {
  const std::vector<Point> ccw{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}};
  EXPECT_GT(orient_sign(ccw), 0);
  EXPECT_GT(incircle_sign({ccw[0], ccw[1], ccw[2], {0.25, 0.25}}), 0);  // inside
  EXPECT_LT(incircle_sign({ccw[0], ccw[1], ccw[2], {2.0, 2.0}}), 0);    // outside
  EXPECT_LT(incircle_sign({ccw[1], ccw[0], ccw[2], {0.25, 0.25}}), 0);  // clockwise flips
}

TEST_F(PredicatesTest, CollinearPointsGiveExactlyZeroInEveryOrder) {
  // Large coordinates a few units in the last place apart, exactly on a line.
  const std::vector<std::vector<Point>> cases = {
      {{1e15, 1e15}, {1e15 + 0.125, 1e15 + 0.25}, {1e15 + 0.25, 1e15 + 0.5}},
      {{-3e15, 2e15}, {-3e15 + 0.5, 2e15 - 0.75}, {-3e15 + 2.5, 2e15 - 3.75}},
      {{1e6 + 0x1p-30, 2e6 + 0x1p-30 * 3}, {1e6 + 0x1p-30 * 7, 2e6 + 0x1p-30 * 21},
       {1e6 + 0x1p-10, 2e6 + 0x1p-10 * 3}},
      {{-0x1p51 - 1, -0x1p51 * 3 - 2}, {0x1p51 + 2, 0x1p51 * 3 + 7}, {0.0, 1.0}},  // differences round
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    for_each_permutation(cases[i], [&](const std::vector<Point>& p, int) {
      EXPECT_EQ(orient2d(p[0].data(), p[1].data(), p[2].data()), 0.0) << "case " << i;
    });
  }
}

TEST_F(PredicatesTest, CocircularPointsGiveExactlyZeroInEveryOrder) {
  std::vector<std::vector<Point>> cases;
  // Corners of axis-parallel rectangles.
  const std::vector<std::array<double, 4>> rectangles = {
      {0.1, 0.3, 0.7, 0.9},
      {1e-9, 2e-9, 3e-9, 5e-9},
      {1e9 + 0.5, -3e8 + 0.25, 1e9 + 7.75, -3e8 + 11.5},
      {1e15, -1e15, 1e15 + 0.375, -1e15 + 0.25},
      {-0x1p52 - 1, -0x1p52 - 3, 0x1p52 + 2, 0x1p52 + 4},  // differences round
  };
  for (const auto& r : rectangles) {
    cases.push_back({{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}});
  }
  // Points on the circle x^2 + y^2 = 25, scaled and moved.
  std::vector<Point> circle;
  for (const Point& p : std::vector<Point>{{5, 0}, {3, 4}, {-4, 3}, {0, -5}}) {
    circle.push_back({1e6 + p[0] * 0x1p-20, -1e6 + p[1] * 0x1p-20});
  }
  cases.push_back(circle);

  for (size_t i = 0; i < cases.size(); ++i) {
    for_each_permutation(cases[i], [&](const std::vector<Point>& p, int) {
      EXPECT_EQ(incircle(p[0].data(), p[1].data(), p[2].data(), p[3].data()), 0.0) << "case " << i;
    });
  }
}

// Near-degenerate cases against the exact integer reference. The counters
// make sure the cases really defeat the plain determinant and reach the
// rounding of coordinate differences.
TEST_F(PredicatesTest, NearlyCollinearMatchesExactReference) {
  DegenerateGenerator gen(12345);
  int plain_wrong = 0, rounded = 0;
  for (int n = 0; n < 20000; ++n) {
    const std::vector<IntPoint> ip = gen.near_collinear();
    const std::vector<Point> p = to_doubles(ip, gen.exponent());
    const int expected = exact_orient_sign(ip);
    ASSERT_EQ(orient_sign(p), expected) << "case " << n;
    plain_wrong += plain_orient_sign(p) != expected;
    rounded += has_rounded_difference(ip);
  }
  EXPECT_GT(plain_wrong, 100);
  EXPECT_GT(rounded, 100);
}

TEST_F(PredicatesTest, NearlyCocircularMatchesExactReference) {
  DegenerateGenerator gen(67890);
  int plain_wrong = 0, rounded = 0;
  for (int n = 0; n < 20000; ++n) {
    const std::vector<IntPoint> ip = gen.near_cocircular();
    const std::vector<Point> p = to_doubles(ip, gen.exponent());
    const int expected = exact_incircle_sign(ip);
    ASSERT_EQ(incircle_sign(p), expected) << "case " << n;
    plain_wrong += plain_incircle_sign(p) != expected;
    rounded += has_rounded_difference(ip);
  }
  EXPECT_GT(plain_wrong, 100);
  EXPECT_GT(rounded, 100);
}

// Both determinants are alternating in their points: an odd permutation
// flips the sign, an even one keeps it.
TEST_F(PredicatesTest, SignsAlternateUnderPermutations) {
  DegenerateGenerator gen(2024);
  for (int n = 0; n < 300; ++n) {
    const int exponent = gen.exponent();
    const std::vector<std::vector<IntPoint>> triples = {gen.near_collinear(), gen.small_grid(3)};
    for (const auto& ip : triples) {
      const std::vector<Point> p = to_doubles(ip, exponent);
      const int base = orient_sign(p);
      for_each_permutation(p, [&](const std::vector<Point>& q, int parity) {
        ASSERT_EQ(orient_sign(q), parity * base) << "case " << n;
      });
    }
    const std::vector<std::vector<IntPoint>> quads = {gen.near_cocircular(), gen.small_grid(4)};
    for (const auto& ip : quads) {
      const std::vector<Point> p = to_doubles(ip, exponent);
      const int base = incircle_sign(p);
      for_each_permutation(p, [&](const std::vector<Point>& q, int parity) {
        ASSERT_EQ(incircle_sign(q), parity * base) << "case " << n;
      });
    }
  }
}

}  // namespace
