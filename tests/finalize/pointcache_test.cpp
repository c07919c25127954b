#include "pointcache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

// More points than one transfer holds, values a float or a double holds
// exactly and no narrower type would: each comes back bit for bit, in
// order, as often as the cache is rewound, and nothing shows in the
// directory.
template <typename T>
void expect_round_trip(T fraction) {
  testutil::TempDir dir;
  PointCache<T> cache(dir.path());
  const int count = 100000;
  for (int i = 0; i < count; i++) {
    const T point[3] = {static_cast<T>(i) + fraction, static_cast<T>(-i), fraction};
    cache.append(point);
  }
  EXPECT_EQ(cache.size(), static_cast<uint64_t>(count));
  EXPECT_EQ(testutil::directory_names(dir.path()), std::vector<std::string>{});
  for (int pass = 0; pass < 2; pass++) {
    cache.rewind();
    T point[3];
    for (int i = 0; i < count; i++) {
      ASSERT_TRUE(cache.read(point)) << pass << " " << i;
      ASSERT_EQ(point[0], static_cast<T>(i) + fraction) << pass << " " << i;
      ASSERT_EQ(point[1], static_cast<T>(-i));
      ASSERT_EQ(point[2], fraction);
    }
    EXPECT_FALSE(cache.read(point));
  }
}

TEST(PointCache, FloatsAndDoublesComeBackExactlyInOrder) {
  expect_round_trip<float>(0.25f);
  expect_round_trip<double>(1.0 / 1024 / 1024 / 1024);  // lost in a float next to 100000
}

}  // namespace
