// The input models: each one's sample against the mean and spread it is
// meant to have, the seeded sequences, and the share of places left empty,
// drawn from the simulation's own engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/input_model.h"
#include "sim/simulation.h"
#include "tests/support/hooks.h"

namespace {

constexpr int kDraws = 100000;

struct Sample {
  double mean = 0, sd = 0;
};

template <class Draw>
Sample SampleOf(Draw draw) {
  double sum = 0, sumSq = 0;
  for (int i = 0; i < kDraws; ++i) {
    const double v = draw();
    sum += v;
    sumSq += v * v;
  }
  const double mean = sum / kDraws;
  return {mean, std::sqrt((sumSq - kDraws * mean * mean) / (kDraws - 1))};
}

InputModel Model(SpacingKind kind, double sigma = 0, double groupSize = 1, double groupGap = 0) {
  InputModel m;
  m.Spacing = kind;
  m.SigmaMm = sigma;
  m.GroupSize = groupSize;
  m.GroupGapMm = groupGap;
  return m;
}

// The moments are worked out from the parameters (SpacingMoments), the
// bounds of the normal ones included, so a normal cut at ±1 σ has to come out
// at its narrower spread, and a bunched input at the mean it was asked for.
TEST(InputModels, EachSamplesMeanAndSpreadAreWithinOnePercentOfItsOwn) {
  const struct {
    const char* name;
    InputModel model;
    std::int32_t meanMm, varMm;
    double sigmaMm;  ///< the spread the parameters give, worked out by hand
  } cases[] = {
      {"whole-mm 300 ± 100", Model(SpacingKind::WholeMm), 300, 100, std::sqrt(100.0 * 101 / 3)},
      {"uniform 300 ± 100", Model(SpacingKind::Uniform), 300, 100, 100 / std::sqrt(3.0)},
      {"uniform 300 ± 250", Model(SpacingKind::Uniform), 300, 250, 250 / std::sqrt(3.0)},
      {"normal σ 30 within ± 100", Model(SpacingKind::Normal, 30), 300, 100, 30 * 0.994841},
      {"normal σ 100 within ± 100", Model(SpacingKind::Normal, 100), 300, 100, 100 * 0.539560},
      {"bunched alone 80 mm apart at least", Model(SpacingKind::Bunched, 0, 1, 80), 300, 0, 220},
      {"bunched in pairs 80 mm apart", Model(SpacingKind::Bunched, 0, 2, 80), 300, 0, 440 * std::sqrt(0.75)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Moments want = SpacingMoments(c.model, c.meanMm, c.varMm);
    EXPECT_NEAR(want.SigmaMm, c.sigmaMm, 1e-4 * c.sigmaMm) << "the model's own spread";
    Simulation sim(992, 89);
    sim.Seed(1);
    const auto next = [&sim] { return sim.NextRandom(); };
    const Sample got = SampleOf([&] { return DrawSpacingMm(c.model, c.meanMm, c.varMm, next); });
    EXPECT_NEAR(got.mean, want.MeanMm, 0.01 * want.MeanMm);
    EXPECT_NEAR(got.sd, want.SigmaMm, 0.01 * want.SigmaMm);
  }

  const struct {
    const char* name;
    LengthModel model;
    double meanMm, sigmaMm;
  } lengths[] = {
      {"uniform 60 to 90", {LengthKind::Uniform, 60, 90, 0}, 75, 15 / std::sqrt(3.0)},
      {"normal 60 to 90, σ 5", {LengthKind::Normal, 60, 90, 5}, 75, 5 * 0.986578},
      {"normal 60 to 90, σ 20", {LengthKind::Normal, 60, 90, 20}, 75, 20 * 0.416926},
  };
  for (const auto& c : lengths) {
    SCOPED_TRACE(c.name);
    const Moments want = LengthMoments(c.model, 70);
    EXPECT_NEAR(want.MeanMm, c.meanMm, 1e-9);
    EXPECT_NEAR(want.SigmaMm, c.sigmaMm, 1e-4 * c.sigmaMm);
    Simulation sim(992, 89);
    sim.Seed(2);
    const auto next = [&sim] { return sim.NextRandom(); };
    double lo = 1e9, hi = -1e9;
    const Sample got = SampleOf([&] {
      const double v = DrawLengthMm(c.model, 70, next);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      return v;
    });
    EXPECT_NEAR(got.mean, want.MeanMm, 0.01 * want.MeanMm);
    EXPECT_NEAR(got.sd, want.SigmaMm, 0.01 * want.SigmaMm);
    EXPECT_GE(lo, 60);
    EXPECT_LE(hi, 90);
  }
}

// The simulation takes a model as set; the mean and the variation may change
// under it afterwards (a field, a sweep of them by hand), past what the
// checks allow. Every draw then still ends, within the bounds.
TEST(InputModels, BoundsTheChecksRefuseStillGiveADistanceWithinThem) {
  const struct {
    const char* name;
    InputModel model;
    std::int32_t meanMm, varMm;
    double lo, hi;
  } cases[] = {
      {"normal without a variation", Model(SpacingKind::Normal, 30), 300, 0, 300, 300},
      {"normal far wider than its bounds", Model(SpacingKind::Normal, 1e6), 300, 1, 299, 301},
      {"bunched with the mean below the gap", Model(SpacingKind::Bunched, 0, 3, 400), 300, 0, 400, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(CheckInputModel(c.model, c.meanMm, c.varMm), InputModelError);
    Simulation sim(992, 89);
    sim.Seed(4);
    const auto next = [&sim] { return sim.NextRandom(); };
    for (int i = 0; i < 1000; ++i) {
      const double mm = DrawSpacingMm(c.model, c.meanMm, c.varMm, next);
      ASSERT_GE(mm, c.lo);
      ASSERT_LE(mm, c.hi);
    }
  }
}

TEST(InputModels, TheShareOfEmptyPlacesIsTheShareAskedFor) {
  for (const double share : {0.02, 0.3}) {
    SCOPED_TRACE(share);
    InputModel m;
    m.MissingShare = share;
    Simulation sim(992, 89);
    sim.Seed(3);
    const auto next = [&sim] { return sim.NextRandom(); };
    int empty = 0;
    for (int i = 0; i < kDraws; ++i) empty += DrawMissing(m, next) ? 1 : 0;
    // Four standard errors of a binomial share.
    EXPECT_NEAR(static_cast<double>(empty) / kDraws, share, 4 * std::sqrt(share * (1 - share) / kDraws));
  }
}

/// The spacings of the first `n` arrivals of a physical line's run.
std::vector<double> Spacings(std::uint32_t seed, const InputModel& input, const LengthModel& lengths, std::size_t n,
                             std::vector<double>* itemLengths = nullptr, std::uint64_t* empty = nullptr,
                             std::uint64_t* entered = nullptr) {
  Simulation sim(992, 89);
  sim.Seed(seed);
  sim.StartUp(SimSettings{});
  sim.UseLine(LineDescription{});
  sim.Input = input;
  sim.Lengths = lengths;
  sim.Start();
  std::vector<double> out;
  while (out.size() < n) {
    for (const StepEvents::Arrival& a : sim.Tick().Arrivals()) {
      out.push_back(a.NextSpacingMm);
      if (itemLengths) itemLengths->push_back(a.LengthMm);
    }
    sim.Validate();
  }
  if (empty) *empty = sim.PlacesEmpty;
  if (entered) *entered = sim.ItemsEntered;
  return out;
}

TEST(InputModels, ASeedGivesItsSequenceAndTheDefaultStaysTheDesignedDraw) {
  const InputModel normal = Model(SpacingKind::Normal, 40);
  const LengthModel drawn{LengthKind::Uniform, 50, 90, 0};
  std::vector<double> lengthsA, lengthsB;
  const std::vector<double> a = Spacings(7, normal, drawn, 300, &lengthsA);
  EXPECT_EQ(a, Spacings(7, normal, drawn, 300, &lengthsB));
  EXPECT_EQ(lengthsA, lengthsB);
  EXPECT_NE(a, Spacings(8, normal, drawn, 300));
  for (double mm : lengthsA) {
    ASSERT_GE(mm, 50);
    ASSERT_LE(mm, 90);
  }
  EXPECT_NE(a[0], std::floor(a[0])) << "a real-valued draw";

  // The default draw is the designed one: the engine's number modulo the
  // range, whole mm; nothing is kept between models.
  Simulation sim(992, 89);
  sim.Seed(7);
  sim.StartUp(SimSettings{});
  sim.Input = normal;
  sim.Start();
  for (int i = 0; i < 400; ++i) sim.Tick();
  sim.Input = InputModel{};
  sim.Seed(7);
  sim.ResetSim(150, 90);
  sim.Start();
  std::mt19937 engine(7);
  std::size_t checked = 0;
  while (checked < 300)
    for (const StepEvents::Arrival& a : sim.Tick().Arrivals()) {
      ASSERT_EQ(a.NextSpacingMm, 200 + static_cast<std::int32_t>(engine() >> 1) % 201) << "arrival " << checked;
      ++checked;
    }
}

// The item after an empty place comes at the two distances together, so the
// spacings a run hands on still average the mean over the places.
TEST(InputModels, ARunLeavesTheShareOfPlacesEmptyAndAddsTheirDistances) {
  InputModel m;
  m.MissingShare = 0.25;
  std::uint64_t empty = 0, entered = 0;
  const std::vector<double> spacings = Spacings(5, m, LengthModel{}, 4000, nullptr, &empty, &entered);
  const double places = static_cast<double>(entered + empty);
  EXPECT_NEAR(static_cast<double>(empty) / places, 0.25, 4 * std::sqrt(0.25 * 0.75 / places));
  double sum = 0;
  for (double s : spacings) sum += s;
  EXPECT_NEAR(sum / places, 300, 3);
  EXPECT_GT(*std::max_element(spacings.begin(), spacings.end()), 400) << "two places together";
}

}  // namespace
