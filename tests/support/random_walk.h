#pragma once
/// One random walk over the window's fields and commands, shared by the
/// property test, the window's property test and the simulation fuzz target:
/// the same texts and the same command switch, whatever draws the choices (a
/// seeded generator or the fuzzer's bytes) and whatever carries them out (the
/// core's field rules or the real window).

#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "sim/fields.h"
#include "text/num_text.h"

namespace simdrive {

/// Where the walk's choices come from.
class Chooser {
 public:
  virtual ~Chooser() = default;
  virtual std::uint32_t Below(std::uint32_t n) = 0;  ///< 0 to n - 1; n > 0
  virtual std::int32_t AnyInt() = 0;
  virtual std::string AnyText() = 0;                 ///< a short text of any characters
};

/// The choices of a seeded generator.
class RngChooser final : public Chooser {
 public:
  explicit RngChooser(std::uint32_t seed) : rng_(seed) {}
  std::uint32_t Below(std::uint32_t n) override { return static_cast<std::uint32_t>(rng_() % n); }
  std::int32_t AnyInt() override { return static_cast<std::int32_t>(rng_()); }
  std::string AnyText() override {
    static const char kChars[] = " \t+-.0123456789aeE,x";
    std::string t(rng_() % 13, ' ');
    for (char& c : t) c = kChars[rng_() % (sizeof kChars - 1)];
    return t;
  }

 private:
  std::mt19937 rng_;
};

/// What carries the walk out.
class WalkTarget {
 public:
  virtual ~WalkTarget() = default;
  virtual void Enter(FieldId f, const std::string& text) = 0;  ///< typed, then Enter
  virtual void Start() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void Reset() = 0;
  virtual void ResetAll() = 0;
  virtual void Profile(std::uint8_t p) = 0;
  virtual void ToggleMonitor() = 0;
  virtual void Tick() = 0;
};

/// A text for field `f`: a number the field's length allows, any 32-bit number,
/// one near zero, an odd text, a bound or one past it, or any characters.
inline std::string RandomText(Chooser& c, FieldId f) {
  switch (c.Below(6)) {
    case 0: {
      std::int32_t limit = 9;
      for (int i = 1; i < FieldOf(f).MaxLength; ++i) limit = limit * 10 + 9;
      return numtext::IntToText(static_cast<std::int32_t>(c.Below(static_cast<std::uint32_t>(limit) + 1)));
    }
    case 1: return numtext::IntToText(c.AnyInt());
    case 2: return numtext::IntToText(static_cast<std::int32_t>(c.Below(21)) - 10);
    case 3: {
      static const char* const kOdd[] = {"",   "abc",  " 5",  "5 ",         "1e3", "0x10",       "+7",
                                         "-0", "0300", "1.5", "2147483648", "-",   "-2147483649", "\t"};
      return kOdd[c.Below(std::size(kOdd))];
    }
    case 4: {
      static const char* const kEdges[] = {"0",   "1",    "2",     "8",     "9",      "10",        "298",
                                           "299", "300",  "9998",  "9999",  "10000",  "99999",     "100000",
                                           "-1",  "1000", "65535", "00000", "-99999", "2147483647", "-2147483648"};
      return kEdges[c.Below(std::size(kEdges))];
    }
    default: return c.AnyText();
  }
}

/// What one step did, for the messages.
struct WalkStep {
  bool Entered = false;  ///< a field was entered (Field, Text)
  FieldId Field = FieldId::NumRolls;
  std::string Text;
  std::string What;  ///< "edtMeanD \"300\"", "stop", ...
};

struct WalkOptions {
  /// Profiles beyond the two the window offers, which the planner must survive.
  bool OddProfiles = false;
  /// Start again after a command that stops the line, as a user would, so the
  /// line keeps running most of the time.
  bool Restart = true;
};

/// One step of the walk: a field entry (most of the time) or a command.
inline WalkStep Step(Chooser& c, WalkTarget& t, const WalkOptions& o = {}) {
  WalkStep s;
  const std::uint32_t op = c.Below(20);
  if (op < 11) {
    s.Entered = true;
    s.Field = static_cast<FieldId>(c.Below(kFieldCount));
    s.Text = RandomText(c, s.Field);
    s.What = std::string(FieldOf(s.Field).Name) + " \"" + s.Text + "\"";
    t.Enter(s.Field, s.Text);
    // Leaving the roll count restarts from scratch.
    if (s.Field == FieldId::NumRolls && o.Restart && c.Below(2)) t.Start();
  } else if (op == 11) {
    s.What = "stop";
    t.Stop();
    if (o.Restart) t.Start();
  } else if (op == 12) {
    s.What = "pause";
    t.Pause();
  } else if (op == 13) {
    s.What = "reset";
    t.Reset();
    if (o.Restart) t.Start();
  } else if (op == 14) {
    s.What = "reset all";
    t.ResetAll();
    if (o.Restart) t.Start();
  } else if (op == 15) {
    const auto p = static_cast<std::uint8_t>(c.Below(o.OddProfiles ? 3 : 2));
    s.What = "profile " + std::to_string(p);
    t.Profile(p);
  } else if (op == 16) {
    s.What = "monitor";
    t.ToggleMonitor();
  } else {
    s.What = "start";
    t.Start();
  }
  return s;
}

}  // namespace simdrive
