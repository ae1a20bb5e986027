#include <gtest/gtest.h>

#include <vector>

#include "utils/en_threshold.h"
#include "utils/korva_exception.h"
#include "utils/mean_energy.h"

using KORVA::UTILS::EnThreshold;
using KORVA::UTILS::KORVA_Exception;
using KORVA::UTILS::MeanEnergy;

TEST(EnThreshold, OpenUntilTheFirstLoudFrame) {
  EnThreshold gate(10, 100, 1.0f);
  EXPECT_EQ(gate.currentGain(), 1.0f);
  // Power 9 gives the share 0.9, below the reference 1.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(gate.update({3.0f}), 1.0f);
  std::vector<float> mask{0.25f, -0.5f};
  gate.apply(mask);
  EXPECT_EQ(mask, (std::vector<float>{0.25f, -0.5f}));
}

TEST(EnThreshold, ClosesWhenTheLoudShareLeavesTheWindow) {
  EnThreshold gate(10, 100, 1.0f);
  // Power 100: share 10, loud. lo = 100/80 = 1.25, hi = 100/15.
  EXPECT_EQ(gate.update({10.0f}), 1.0f);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(gate.update({0.0f}), 1.0f) << "recentSum still 10";
  EXPECT_EQ(gate.update({0.0f}), 0.0f);
  std::vector<float> mask{0.25f, -0.5f};
  gate.apply(mask);
  EXPECT_EQ(mask, (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(mask.size(), 2u);
}

TEST(EnThreshold, GateBoundariesAreExact) {
  // Window of one frame, so recentSum is the last frame's power. A loud
  // frame {60, 0, 0} of power 1200 gives lo = 15 and hi = 80 exactly.
  EnThreshold gate(1, 100, 100.0f);
  EXPECT_EQ(gate.update({60.0f, 0.0f, 0.0f}), 1.0f);
  struct Case {
    std::vector<float> frame;
    float gain;
  };
  const Case cases[] = {
      {{20.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.0f},           // power 80 = hi
      {{6.0f, 3.0f, 0.0f}, 0.0f},                        // power 15 = lo
      {{9.0f, 10.0f, 3.0f, 0.0f}, 0.25f},                // power 47.5: halfway, squared
      {{10.0f, 5.0f, 0.0f, 0.0f}, 0.0625f},              // power 31.25: a quarter of the way
      {{}, 0.0f},                                        // no samples: power 0, not 0/0
  };
  for (const Case& c : cases) EXPECT_EQ(gate.update(c.frame), c.gain) << c.frame.size();

  std::vector<float> mask{2.0f, -4.0f};
  gate.update({9.0f, 10.0f, 3.0f, 0.0f});
  gate.apply(mask);
  EXPECT_EQ(mask, (std::vector<float>{0.5f, -1.0f}));
}

TEST(EnThreshold, HistoryKeepsTheLastLoudFrames) {
  // histLen 2: after the loud powers 1600, 400 and 80 the history holds 400
  // and 80 with count 2, so lo = 480 / 160 = 3 and hi = 480 / 30 = 16.
  EnThreshold gate(1, 2, 50.0f);
  gate.update({40.0f});
  gate.update({20.0f});
  gate.update({20.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(gate.update({4.0f}), 1.0f);                   // power 16 = hi
  EXPECT_EQ(gate.update({1.0f, 1.0f, 1.0f}), 0.0f);       // power 3 = lo
  EXPECT_EQ(gate.update({6.0f, 1.0f, 1.0f, 0.0f}), 0.25f);  // power 9.5: halfway
}

TEST(EnThreshold, EmptyHistoryKeepsTheGateOpen) {
  EnThreshold gate(3, 0, 0.0f);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(gate.update({5.0f}), 1.0f);
}

TEST(EnThreshold, RefusesAnEmptyWindow) {
  EXPECT_THROW(EnThreshold(0, 10, 1.0f), KORVA_Exception);
  EXPECT_THROW(EnThreshold(10, -1, 1.0f), KORVA_Exception);
}

// A reset gate is a new gate again. Four loud frames fill its history and
// three quiet ones close it with shares still in its window; after the reset
// it gives the gains of a new gate: open, then, after one loud frame, the
// quiet frames' share of 9 lies between lo = 5 and hi = 80 / 3, counted
// against that one frame alone.
TEST(EnThreshold, ResetGivesANewGate) {
  EnThreshold used(3, 4, 10.0f);
  for (float v : {10.0f, 20.0f, 30.0f, 40.0f, 0.5f, 0.5f, 0.5f}) used.update({v});
  ASSERT_EQ(used.currentGain(), 0.0f);
  used.reset();
  EnThreshold fresh(3, 4, 10.0f);
  EXPECT_EQ(used.currentGain(), 1.0f);
  for (float v : {1.0f, 20.0f, 3.0f, 3.0f, 3.0f, 3.0f, 0.5f, 0.0f}) {
    EXPECT_EQ(used.update({v}), fresh.update({v})) << v;
  }
}

TEST(MeanEnergy, StartsFromTheInitialMean) {
  MeanEnergy mean(10, 100, 1.0f, 4.0f);
  const float nine[] = {3.0f};  // power 9, share 0.9: recentSum stays below 1
  EXPECT_EQ(mean.update(nine, 1), 4.0f);
  // recentSum 1.8: admitted, and the initial mean counts as one frame.
  EXPECT_EQ(mean.update(nine, 1), 6.5f);

  MeanEnergy exact(10, 100, 1.0f, 4.0f);
  const float ten[] = {4.0f, 2.0f};  // power 10, share 1 = the reference
  EXPECT_EQ(exact.update(ten, 2), 7.0f);
}

TEST(MeanEnergy, InitialMeanLeavesFirstWhenTheHistoryIsFull) {
  const float ten[] = {4.0f, 2.0f};     // power 10
  const float twenty[] = {6.0f, 2.0f};  // power 20
  const float quiet[] = {0.5f};         // power 0.25: not admitted

  MeanEnergy two(1, 2, 1.0f, 4.0f);
  EXPECT_EQ(two.update(ten, 2), 7.0f);
  EXPECT_EQ(two.update(twenty, 2), 15.0f);
  EXPECT_EQ(two.update(quiet, 1), 15.0f);

  for (int32_t longLen : {1, 0}) {
    MeanEnergy one(1, longLen, 1.0f, 4.0f);
    EXPECT_EQ(one.update(quiet, 1), 4.0f) << longLen;
    EXPECT_EQ(one.update(ten, 2), 10.0f) << longLen;
    EXPECT_EQ(one.update(twenty, 2), 20.0f) << longLen;
  }
}

TEST(MeanEnergy, EmptyFramesHavePowerZero) {
  MeanEnergy mean(1, 10, 0.0f, 4.0f);
  const float unused[] = {100.0f};
  // Admitted (0 >= 0) with power 0, whatever the buffer holds.
  EXPECT_EQ(mean.update(unused, 0), 2.0f);
  EXPECT_EQ(mean.update(unused, -5), static_cast<float>(4.0 / 3.0));
}

// A reset tracker is a new tracker again: four admitted powers have pushed
// the initial mean out of its history and moved the history's start; after
// the reset its mean starts from the initial mean, which leaves first once
// the history is full again.
TEST(MeanEnergy, ResetGivesANewTracker) {
  MeanEnergy used(2, 3, 1.0f, 4.0f);
  for (float v : {10.0f, 20.0f, 0.0f, 30.0f}) used.update(&v, 1);
  used.reset();
  MeanEnergy fresh(2, 3, 1.0f, 4.0f);
  for (float v : {0.5f, 0.0f, 3.0f, 6.0f, 0.0f, 2.0f, 9.0f, 0.0f, 0.0f}) {
    EXPECT_EQ(used.update(&v, 1), fresh.update(&v, 1)) << v;
  }
}

TEST(MeanEnergy, RefusesAnEmptyWindow) {
  EXPECT_THROW(MeanEnergy(0, 10, 1.0f, 1.0f), KORVA_Exception);
  EXPECT_THROW(MeanEnergy(10, -1, 1.0f, 1.0f), KORVA_Exception);
}
