#include "vertex_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Random inserts and erases over a sliding window of keys, as a mesh front
// produces them, checked against std::map after every step.
TEST(VertexTable, AgreesWithAMapUnderAMovingFront) {
  VertexTable table;
  std::map<int, double> reference;
  std::mt19937 random(3);
  int next = 0;
  for (int step = 0; step < 100000; step++) {
    if (random() % 2 == 0 || reference.empty()) {
      const float xyz[3] = {static_cast<float>(next), 0.5f * next, -1.0f * next};
      table.insert(next, xyz);
      reference[next] = 0.5 * next;
      next++;
    } else {
      // Mostly the oldest keys, sometimes a random one or a missing one.
      auto it = reference.begin();
      if (random() % 4 == 0) std::advance(it, random() % reference.size());
      const int key = random() % 16 == 0 ? next + 5 : it->first;
      table.erase(key);
      reference.erase(key);
    }
    ASSERT_EQ(table.size(), reference.size());
    if (step % 499 == 0) {
      for (const auto& [key, y] : reference) {
        const float* xyz = table.find(key);
        ASSERT_NE(xyz, nullptr) << key;
        ASSERT_EQ(xyz[1], y);
      }
      ASSERT_EQ(table.find(next), nullptr);
    }
  }
  EXPECT_LT(table.capacity(), 8 * reference.size() + 2048);
}

}  // namespace
