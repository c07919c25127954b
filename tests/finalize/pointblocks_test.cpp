#include "pointblocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

struct Case {
  const char* name;
  uint32_t leaves;
  uint64_t budget_blocks;  // memory budget in 200-byte blocks
  uint64_t group_points;   // the most points a group of a spill takes
  int heavy_share;         // one arrival in this many goes to leaf 0 (0: none)
};

// Leaves in rank order as at the end, some taken early as a coherent
// stream would, every point followed from its append to its take.
class PointBlocksSpills : public testing::TestWithParam<Case> {};

TEST_P(PointBlocksSpills, EveryLeafGetsItsPointsBackInArrivalOrder) {
  const Case& c = GetParam();
  testutil::TempDir dir;
  PointBlocks blocks(c.group_points);
  blocks.set_budget(c.budget_blocks * 200, dir.path());
  std::vector<PointBlocks::Chain> chains(c.leaves);
  std::vector<std::vector<float>> expected(c.leaves);
  std::vector<bool> taken(c.leaves, false);
  std::mt19937 random(7);
  std::vector<float> out;

  const auto spill_all = [&](bool long_only) {
    for (uint32_t rank = 0; rank < c.leaves; rank++) {
      if (!taken[rank] && (!long_only || PointBlocks::is_long(chains[rank]))) {
        blocks.spill(chains[rank], rank);
      }
    }
    blocks.end_spill();
  };
  const auto take = [&](uint32_t rank) {
    out.clear();
    blocks.take(chains[rank], rank, out);
    EXPECT_EQ(out, expected[rank]) << "leaf " << rank;
    taken[rank] = true;
  };

  for (uint32_t i = 0; i < 40000; i++) {
    const uint32_t rank = c.heavy_share > 0 && i % c.heavy_share == 0 ? 0 : random() % c.leaves;
    if (taken[rank]) continue;
    const float point[3] = {static_cast<float>(i), static_cast<float>(rank), 0.5f};
    if (blocks.over_budget()) {
      spill_all(true);
      if (blocks.over_half_budget()) spill_all(false);
    }
    blocks.append(chains[rank], point);
    expected[rank].insert(expected[rank].end(), point, point + 3);
    const uint32_t early = static_cast<uint32_t>(random() % c.leaves);
    if (i % 5000 == 4999 && !taken[early]) take(early);
  }
  for (uint32_t rank = 0; rank < c.leaves; rank++) {
    if (!taken[rank]) take(rank);
  }
  EXPECT_EQ(blocks.points(), 0u);
  EXPECT_GT(blocks.spilled_points(), 20000u);
  EXPECT_GT(blocks.bytes_read(), 12 * blocks.spilled_points() / 2);
}

// Few leaves: groups small enough to be read whole. Many leaves over a
// budget below a block each: a few points a leaf per spill. One leaf
// taking most points: groups larger than what is read whole. A tiny group
// limit: a leaf's chain split across two spills.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointBlocksSpills,
    testing::Values(Case{"FewLeaves", 100, 40, PointBlocks::kMaxGroupPoints, 0},
                    Case{"BudgetBelowABlockPerLeaf", 500, 200, PointBlocks::kMaxGroupPoints, 0},
                    Case{"OneHeavyLeaf", 150, 1500, PointBlocks::kMaxGroupPoints, 2},
                    Case{"GroupsSplitAcrossSpills", 130, 60, 40, 3}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
