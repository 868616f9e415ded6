// The tracking corrector allocates nothing in the tick once the line has
// filled. Every allocation of the program is counted here while the
// simulation is inside one of the two calls through which the corrector
// works (the speed update and the hand-over), which the link routes through
// this file. This binary replaces the global allocation functions and those
// two calls, so it holds only these tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "motion/Unt_motion.h"
#include "sim/simulation.h"

namespace {
std::uint64_t gInCorrector = 0;  ///< depth of the calls below
std::uint64_t gAllocations = 0;  ///< allocations made inside them
std::uint64_t gCalls = 0;        ///< the calls, so that a link without the routing shows
}  // namespace

// The replacements pair malloc with free themselves; GCC's check of matching
// new and delete sees only the names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (gInCorrector > 0) ++gAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gInCorrector > 0) ++gAllocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// The link (-Wl,--wrap) sends the simulation's calls of these two here.
extern "C" {
void __real__ZN10cls_motion16UpdateRollSpeedsEd(cls_motion* self, double t);
CorrectionOutcome __real__ZN10cls_motion11CorrectRollERK8cls_rolld(cls_motion* self, const cls_roll& roll, double t);

void __wrap__ZN10cls_motion16UpdateRollSpeedsEd(cls_motion* self, double t) {
  ++gCalls;
  ++gInCorrector;
  __real__ZN10cls_motion16UpdateRollSpeedsEd(self, t);
  --gInCorrector;
}
CorrectionOutcome __wrap__ZN10cls_motion11CorrectRollERK8cls_rolld(cls_motion* self, const cls_roll& roll, double t) {
  ++gCalls;
  ++gInCorrector;
  const CorrectionOutcome out = __real__ZN10cls_motion11CorrectRollERK8cls_rolld(self, roll, t);
  --gInCorrector;
  return out;
}
}

namespace {

/// Allocations inside the corrector's calls over `ticks` ticks, after
/// `warmup` ticks that fill the line.
std::uint64_t AllocationsOver(const SimSettings& settings, std::uint32_t seed, int warmup, int ticks) {
  Simulation sim(992, 89);
  sim.Seed(seed);
  sim.StartUp(settings);
  sim.Start();
  for (int k = 0; k < warmup; ++k) sim.Tick();
  const std::uint64_t before = gAllocations, calls = gCalls;
  for (int k = 0; k < ticks; ++k) sim.Tick();
  EXPECT_GT(gCalls, calls + static_cast<std::uint64_t>(ticks) - 1) << "the calls are not routed through the count";
  return gAllocations - before;
}

}  // namespace

// At the start-up settings, on nine rolls with the widest variation, under a
// weak acceleration limit (where slots are let go) and on a line fed faster
// than it hands on (which fills it up): once the line has filled, the tracking
// corrector's plans, scratch and caches keep their room.
TEST(TickAllocations, TheTrackingCorrectorAllocatesNothing) {
  struct Case {
    const char* what;
    std::int32_t rolls, meanD, varD, maxAcc;
  };
  for (const Case& c : {Case{"start-up", 3, 300, 100, 90}, Case{"9 rolls, 300 +- 299", 9, 300, 299, 90},
                        Case{"max acc 20", 3, 300, 100, 20}, Case{"input faster than the output", 3, 250, 100, 90}}) {
    SCOPED_TRACE(c.what);
    SimSettings s;
    s.Corrector = CorrectorKind::Tracking;
    s.NumRolls = c.rolls;
    s.MeanD = c.meanD;
    s.VarD = c.varD;
    s.MaxAcc = c.maxAcc;
    s.TimeRatio = 1000;
    EXPECT_EQ(AllocationsOver(s, 2, 4000, 40000), 0u);
  }
}
