/// The simulation driven by a fuzzed walk of field texts, commands and ticks
/// (the walk the property tests take), through the field rules the window's
/// handlers call: nothing crashes or throws,
/// the step's invariants hold after every tick and command, and no non-finite
/// number reaches a label, a derived display, a roll's texts, an item's hint or
/// the distance monitor.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "text/num_text.h"
#include "sim/line.h"
#include "sim/simulation.h"
#include "tests/support/sim_driver.h"

namespace {

/// The walk's choices from the fuzzer's bytes.
class FuzzChooser final : public simdrive::Chooser {
 public:
  explicit FuzzChooser(FuzzedDataProvider& in) : in_(in) {}
  std::uint32_t Below(std::uint32_t n) override { return in_.ConsumeIntegralInRange<std::uint32_t>(0, n - 1); }
  std::int32_t AnyInt() override { return in_.ConsumeIntegral<std::int32_t>(); }
  std::string AnyText() override { return in_.ConsumeRandomLengthString(12); }

 private:
  FuzzedDataProvider& in_;
};

/// Ticks per input at most, so that one input runs in milliseconds.
constexpr int kTickBudget = 2000;

[[noreturn]] void Fail(const std::string& what, const std::string& where) {
  std::fprintf(stderr, "simulation finding after %s: %s\n", where.c_str(), what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The planner's message box would go to standard error at every plan.
  cls_motion::SetMessageHook([](const std::string&) {});
  numtext::SetDecimalSeparator(".");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  FuzzChooser choose(in);
  Simulation sim(992, 89);
  const std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>();
  sim.Seed(seed);
  // Places left empty now and then, as the designed line allows with its whole-mm draw.
  if (in.ConsumeBool()) sim.Input.MissingShare = in.ConsumeFloatingPointInRange<double>(0, 0.99);
  simdrive::Driver drive(sim);
  simdrive::MonitorProbe probe;
  drive.Probe = &probe;
  std::string last = "start-up";
  int ticks = 0;
  try {
    // Start-up from fuzzed field texts, so that every input begins somewhere in
    // the space of settings, and running, as a user would start it.
    for (const EntryField& f : kFields) drive.Text[Index(f.Id)] = simdrive::RandomText(choose, f.Id);
    drive.StartUp();
    for (const EntryField& f : kFields) last += std::string(" ") + f.Name + "=\"" + drive.TextOf(f.Id) + "\"";
    if (std::string e = simdrive::CheckLine(sim); !e.empty()) Fail(e, last);
    // A quarter of the inputs, by the seed's low bits so that every input
    // keeps its walk, run a physical line from the settings reached: its items
    // are bodies, and the line's Validate holds every pair apart by at least
    // their contact pitch after every tick, so none passes another.
    if ((seed & 3) == 3) {
      static constexpr double kCycleMs[] = {1, 10, 25, 50}, kItemMm[] = {0, 70, 150, 400};
      static constexpr double kGrip[] = {0, 0.05, 0.3, 100};
      LineDescription line;
      line.CycleMs = kCycleMs[(seed >> 2) & 3];
      line.ItemLengthMm = kItemMm[(seed >> 4) & 3];
      if (const double mu = kGrip[(seed >> 6) & 3]; mu > 0) line.GripMu = mu;
      line.MeanDistMm = sim.SimMotion->MeanD;
      line.VarDistMm = sim.SimMotion->VarD;
      line.OutDistMm = sim.SimMotion->GetOutDist();
      line.InSpeedMMin = sim.SimMotion->GetInVel();
      line.OutSpeedMMin = sim.SimMotion->GetOutVel();
      try {
        sim.UseLine(line);
        last += " on a physical line";
        // Its input by the seed's next bits: every model and drawn lengths,
        // which the walk's later changes of the mean and the variation then
        // put to bounds the checks would refuse.
        const std::uint32_t model = (seed >> 8) & 3;
        sim.Input.Spacing = static_cast<SpacingKind>(model);
        sim.Input.SigmaMm = 0.5 + line.VarDistMm;
        sim.Input.GroupSize = 1 + ((seed >> 10) & 3);
        sim.Input.GroupGapMm = std::max(1.0, 0.25 * line.MeanDistMm);
        if ((seed >> 12) & 1) sim.Lengths = LengthModel{LengthKind::Uniform, 0, 2 * line.ItemLengthMm, 0};
        if ((seed >> 13) & 1) sim.Lengths = LengthModel{LengthKind::Normal, 10, 10 + line.ItemLengthMm, 40};
        last += std::string(" input ") + kSpacingNames.at(model);
      } catch (const LineError&) {
        // Settings no physical line takes (an input speed of 0): the designed line runs on.
      }
      if (std::string e = simdrive::CheckLine(sim); !e.empty()) Fail(e, last);
    }
    drive.Start();
    const simdrive::WalkOptions walk{/*OddProfiles=*/true, /*Restart=*/false};
    while (in.remaining_bytes() > 0 && ticks < kTickBudget) {
      last = simdrive::Step(choose, drive, walk).What;
      const int n = static_cast<int>(choose.Below(401));
      for (int i = 0; i < n && ticks < kTickBudget; ++i, ++ticks) {
        drive.Tick();
        if (std::string e = simdrive::CheckLine(sim); !e.empty()) Fail(e, last);
        // Hints of every item every tick would dominate; the last tick of the batch reads them.
        if (std::string e = simdrive::CheckTexts(sim, i + 1 == n); !e.empty()) Fail(e, last);
        if (!probe.Error.empty()) Fail(probe.Error, last);
      }
      if (std::string e = simdrive::CheckLine(sim); !e.empty()) Fail(e, last);
      if (std::string e = simdrive::CheckTexts(sim); !e.empty()) Fail(e, last);
      if (!probe.Error.empty()) Fail(probe.Error, last);
    }
  } catch (const std::exception& e) {
    Fail(std::string("exception: ") + e.what(), last);
  }
  return 0;
}
