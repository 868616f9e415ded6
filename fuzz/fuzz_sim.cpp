/// The simulation driven by a fuzzed sequence of field texts, commands and
/// ticks, through the same handlers the window runs: nothing crashes or throws,
/// the step's invariants hold after every tick and command, and no non-finite
/// number reaches a label, a derived display, a roll's texts, an item's hint or
/// the distance monitor.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "text/num_text.h"
#include "sim/simulation.h"
#include "tests/support/sim_driver.h"

namespace {

using simdrive::Field;

/// Texts a user is likely to leave in a field, the bounds and just past them.
const char* const kTexts[] = {"",    "0",     "1",     "-1",    "2",          "9",           "10",   "99",
                              "299", "300",   "599",   "1000",  "9999",       "99999",       "abc",  "1e3",
                              " 5",  "0300",  "+7",    "-0",    "2147483647", "-2147483648", "1.5",  "100000",
                              "-99", "12345", "00000", "65535", "4294967296", "-2147483649", "3 ",   "\t"};

/// Ticks per input at most, so that one input runs in milliseconds.
constexpr int kTickBudget = 2000;

[[noreturn]] void Fail(const std::string& what, const std::string& where) {
  std::fprintf(stderr, "simulation finding after %s: %s\n", where.c_str(), what.c_str());
  std::abort();
}

std::string FieldText(FuzzedDataProvider& in, Field f) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return kTexts[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTexts) - 1)];
    case 1: return numtext::IntToText(in.ConsumeIntegral<std::int32_t>());
    case 2: {
      // What the field's length lets a user type: a number of up to its size.
      std::int32_t limit = 9;
      for (int i = 1; i < simdrive::kFields[f].MaxChars; ++i) limit = limit * 10 + 9;
      return numtext::IntToText(in.ConsumeIntegralInRange<std::int32_t>(0, limit));
    }
    default: return in.ConsumeRandomLengthString(12);
  }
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
  Simulation sim(992, 89);
  sim.Seed(in.ConsumeIntegral<std::uint32_t>());
  simdrive::Driver drive(sim);
  simdrive::MonitorProbe probe;
  sim.Observer = &probe;
  std::string last = "start-up";
  int ticks = 0;
  try {
    // Start-up from fuzzed field texts, so that every input begins somewhere in
    // the space of settings, and running, as a user would start it.
    for (int f = 0; f < simdrive::kFieldCount; ++f) drive.Text[f] = FieldText(in, static_cast<Field>(f));
    drive.StartUp();
    for (int f = 0; f < simdrive::kFieldCount; ++f) last += std::string(" ") + simdrive::kFields[f].Name + "=\"" + drive.Text[f] + "\"";
    if (std::string e = simdrive::CheckLine(sim); !e.empty()) Fail(e, last);
    drive.Start();
    while (in.remaining_bytes() > 0 && ticks < kTickBudget) {
      const int op = in.ConsumeIntegralInRange<int>(0, 15);
      if (op <= 5) {
        const auto f = static_cast<Field>(in.ConsumeIntegralInRange<int>(0, simdrive::kFieldCount - 1));
        const std::string text = FieldText(in, f);
        last = std::string(simdrive::kFields[f].Name) + " \"" + text + "\"";
        drive.Enter(f, text);
      } else if (op == 6) {
        last = "start";
        drive.Start();
      } else if (op == 7) {
        last = "pause";
        drive.Pause();
      } else if (op == 8) {
        last = "stop";
        drive.Stop();
      } else if (op == 9) {
        last = "reset";
        drive.Reset();
      } else if (op == 10) {
        last = "reset all";
        drive.ResetAll();
      } else if (op == 11) {
        // 2 and above are no profile the window offers; the planner must survive them.
        const auto p = in.ConsumeIntegralInRange<std::uint8_t>(0, 2);
        last = "profile " + std::to_string(p);
        drive.Profile(p);
      } else if (op == 12) {
        last = "monitor";
        sim.Monitor = sim.Monitor ? nullptr : &probe;
      } else {
        const int n = in.ConsumeIntegralInRange<int>(1, 400);
        last = std::to_string(n) + " ticks";
        for (int i = 0; i < n && ticks < kTickBudget; ++i, ++ticks) {
          drive.Tick();
          if (std::string e = simdrive::CheckLine(sim); !e.empty()) Fail(e, last);
          // Hints of every item every tick would dominate; the last tick of the batch reads them.
          if (std::string e = simdrive::CheckTexts(sim, i + 1 == n); !e.empty()) Fail(e, last);
          if (!probe.Error.empty()) Fail(probe.Error, last);
        }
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
