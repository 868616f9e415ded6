/*
 * Tests the line description that passes between JSON text, files and code. LineFromJson turns
 * text into a LineDescription or throws LineError, LineToJson writes one back, ReadLineFile does
 * the same from a path, and CheckLine applies the checks to one built in code. The valid text
 * kFull feeds most of the parsing tests, and FullWith swaps one of its lines to make a faulty
 * variant. The last tests cover DesignedLine, which works out a description in mm and ms from a
 * panel's width and the simulation's settings.
 */
#include "analysis/line_file.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Stands for an absent limit. A null in the file becomes this value, negated where it is the lower
// end of a speed range, so [null, 120] is read as -kNone to 120.
constexpr double kNone = DriveLimits::kNone;

/// A whole file, every key given, three driven rolls.
const std::string kFull = R"({
  "format": 1,
  "cycle_ms": 10,
  "first_length_mm": 500,
  "roll_lengths_mm": [700, 650.5, 800],
  "last_length_mm": 600,
  "item_length_mm": 80,
  "mean_dist_mm": 320,
  "var_dist_mm": 90,
  "in_speed_m_min": 47,
  "out_dist_mm": 210,
  "out_speed_m_min": 31,
  "max_vel_m_min": 120,
  "max_acc_m_min_s": 12,
  "profile": "triangular",
  "roll_speed_range_m_min": [[0, 60], [null, 120], [-10, null], [0, 120], [30, 30]],
  "roll_max_acc_m_min_s": [100, 300, 300, 300, null],
  "roll_max_jerk_m_min_s2": 6000,
  "grip_mu": 0.3
})";

// The numbers in kFull mostly differ from the start-up ones (cycle 10 against 25, input speed 47
// against 45), so a key that was read but not stored would show here as its default.
TEST(LineFile, AFileGivesEveryKeyInItsUnits) {
  const LineDescription l = LineFromJson(kFull);
  EXPECT_EQ(l.CycleMs, 10);
  EXPECT_EQ(l.FirstLengthMm, 500);
  EXPECT_EQ(l.RollLengthsMm, (std::vector<double>{700, 650.5, 800}));
  EXPECT_EQ(l.LastLengthMm, 600);
  EXPECT_EQ(l.ItemLengthMm, 80);
  EXPECT_EQ(l.MeanDistMm, 320);
  EXPECT_EQ(l.VarDistMm, 90);
  EXPECT_EQ(l.InSpeedMMin, 47);
  EXPECT_EQ(l.OutDistMm, 210);
  EXPECT_EQ(l.OutSpeedMMin, 31);
  EXPECT_EQ(l.MaxVelMMin, 120);
  EXPECT_EQ(l.MaxAccMMinS, 12);
  EXPECT_EQ(l.Profile, 1);
  // First, the three driven rolls and Last make five drives. The assertion stops the test before
  // the indexing below could run past a shorter list.
  ASSERT_EQ(l.Drives.size(), 5u);
  // The order is least speed, most speed, acceleration, jerk. The file gives jerk as the single
  // number 6000, which is spread over every drive, while the acceleration comes from a list with
  // one entry per drive.
  EXPECT_EQ(l.Drives[0], (DriveLimits{0, 60, 100, 6000}));
  EXPECT_EQ(l.Drives[1], (DriveLimits{-kNone, 120, 300, 6000}));
  EXPECT_EQ(l.Drives[2], (DriveLimits{-10, kNone, 300, 6000}));
  EXPECT_EQ(l.Drives[4], (DriveLimits{30, 30, kNone, 6000}));
  ASSERT_TRUE(l.GripMu);
  EXPECT_EQ(*l.GripMu, 0.3);
}

TEST(LineFile, OnlyTheFormatIsNeededTheRestStartsAsTheWindowDoes) {
  const LineDescription l = LineFromJson(R"({"format": 1})");
  // Equality with a default description shows only that the reader adds nothing of its own; the
  // literal numbers below pin the defaults themselves.
  EXPECT_EQ(l, LineDescription{});
  // The window's start-up on its 992 px panel at 200 pix/m: First and Last a
  // sixth of it (165 px), each driven roll a third of the rest (220 px), the
  // item 14 px; the step at 500 ms/s is 25 ms. Drives never backwards, grip
  // without limit.
  EXPECT_EQ(l.CycleMs, 25);
  // At 200 pix/m one pixel is 5 mm: 165 px gives 825 mm, 220 px gives 1100 mm and 14 px gives 70
  // mm.
  EXPECT_EQ(l.FirstLengthMm, 825);
  EXPECT_EQ(l.RollLengthsMm, (std::vector<double>{1100, 1100, 1100}));
  EXPECT_EQ(l.ItemLengthMm, 70);
  EXPECT_EQ(l.Drives.size(), 5u);
  for (const DriveLimits& d : l.Drives) EXPECT_EQ(d, (DriveLimits{0, kNone, kNone, kNone}));
  EXPECT_FALSE(l.GripMu);
  // A line of its own length gets as many drives.
  EXPECT_EQ(LineFromJson(R"({"format": 1, "roll_lengths_mm": [400]})").Drives.size(), 3u);
}

// Starts from values that a writer with too few digits would round, then compares with exact
// equality, so a loss in the last bit fails.
TEST(LineFile, WhatIsWrittenReadsBackToTheSameBits) {
  LineDescription l = LineFromJson(kFull);
  l.CycleMs = 0.1 + 0.2;  // not a short decimal
  l.RollLengthsMm[1] = 1000.0 / 3.0;
  // Near 6000 neighbouring doubles lie about 9e-13 apart, so this is the one just above 6000. It
  // also sets this drive's jerk apart from the others, so one value for every roll can no longer
  // describe the list.
  l.Drives[3].MaxJerkMMinS2 = 6000.000000000001;
  const std::string text = LineToJson(l);
  EXPECT_EQ(LineFromJson(text), l);
  // Writing again what was read must give the same text, so a file does not drift when it is
  // loaded and saved repeatedly.
  EXPECT_EQ(LineToJson(LineFromJson(text)), text);
  // Flights, with their tolerance given or left to the items' lengths (null).
  l.FlightPitchMm = 1000.0 / 3.0;
  // The phase has to stay below the pitch, here about 0.3 against 333.3 mm, or the reader would
  // refuse the text.
  l.FlightPhaseMm = 0.1 + 0.2;
  // An empty tolerance must come back empty, not as a number worked out from it. 50.25 is below
  // half the pitch, as the check demands, and is exact in binary, so its written form can be
  // searched for literally.
  for (const std::optional<double> tolerance : {std::optional<double>{}, std::optional<double>{50.25}}) {
    l.FlightToleranceMm = tolerance;
    const std::string withFlights = LineToJson(l);
    EXPECT_EQ(LineFromJson(withFlights), l);
    EXPECT_NE(withFlights.find(tolerance ? "\"flight_tolerance_mm\": 50.25" : "\"flight_tolerance_mm\": null"),
              std::string::npos)
        << withFlights;
  }
  // No limit is written as null, never as a number that would become one.
  const std::string none = LineToJson(LineDescription{});
  EXPECT_NE(none.find("[0, null]"), std::string::npos) << none;
  EXPECT_NE(none.find("\"grip_mu\": null"), std::string::npos) << none;
}

// The message is matched as a fragment, so a case pins the key and the reason but not the words
// around them.
struct BadFile {
  const char* what;
  std::string text;
  std::string message;  // what the message must hold: the key and why
};

/// `kFull` with the line holding `key` replaced by `line` (or dropped when empty).
std::string FullWith(const std::string& key, const std::string& line) {
  // Relies on kFull keeping each key and its whole value on one line. The key must occur there:
  // otherwise the position is npos and substr throws std::out_of_range.
  std::string text = kFull;
  // The quotes make the search match a whole key, so "max_acc_m_min_s" cannot be found inside
  // "roll_max_acc_m_min_s".
  const std::size_t at = text.find("\"" + key + "\"");
  const std::size_t end = text.find('\n', at);
  std::string tail = text.substr(at, end - at);
  // The last key, grip_mu, has no comma after it. Copying the comma only where there was one keeps
  // the result valid JSON, so the case fails for its intended reason and not as a syntax error.
  const bool comma = !tail.empty() && tail.back() == ',';
  // The replacement may hold more than one key: the flight cases put theirs behind grip_mu, as
  // kFull has none. An empty one takes the comma away too, so it suits only a key that has another
  // after it.
  text.replace(at, end - at, line.empty() ? "" : line + (comma ? "," : ""));
  return text;
}

// Indexes in the messages count from 0 within the list named, while roll names follow the line. So
// roll_lengths_mm[1] is Roll 2, but roll_speed_range_m_min[1] is Roll 1, because the per-drive
// lists begin with First.
TEST(LineFile, ABadFileIsRefusedWithAMessageNamingTheKey) {
  const std::vector<BadFile> cases = {
      {"not JSON", "cycle_ms = 25", "not JSON"},
      {"cut short", R"({"format": 1, "cycle_ms": )", "not JSON"},
      {"not an object", "[1, 2]", "JSON object"},
      {"no format", R"({"cycle_ms": 25})", "\"format\": missing"},
      {"a format of the future", R"({"format": 2})", "\"format\": this program reads format 1, found 2"},
      {"format as text", R"({"format": "1"})", "\"format\""},
      {"misspelt key", FullWith("cycle_ms", R"("cylce_ms": 10)"), "unknown key \"cylce_ms\" (did you mean \"cycle_ms\"?)"},
      {"unknown key", R"({"format": 1, "colour": "red"})", "unknown key \"colour\""},
      {"key given twice", R"({"format": 1, "cycle_ms": 10, "cycle_ms": 20})", "\"cycle_ms\": given twice"},
      {"wrong type", FullWith("cycle_ms", R"("cycle_ms": "25")"), "\"cycle_ms\": a number expected, found a text"},
      {"true for a number", FullWith("grip_mu", R"("grip_mu": true)"), "\"grip_mu\": a number expected"},
      {"cycle of 0", FullWith("cycle_ms", R"("cycle_ms": 0)"), "\"cycle_ms\": must be from 0.05 to 60000 ms"},
      {"negative length", FullWith("first_length_mm", R"("first_length_mm": -5)"), "\"first_length_mm\": must be from 0.001 to 1000000 mm"},
      {"negative roll length", FullWith("roll_lengths_mm", R"("roll_lengths_mm": [700, -1, 800])"),
       "\"roll_lengths_mm[1] (Roll 2)\": must be above 0"},
      {"no driven roll", FullWith("roll_lengths_mm", R"("roll_lengths_mm": [])"), "\"roll_lengths_mm\": a list of 1 to 9"},
      {"ten driven rolls", R"({"format": 1, "roll_lengths_mm": [1,1,1,1,1,1,1,1,1,1]})", "\"roll_lengths_mm\": a list of 1 to 9"},
      {"lengths not a list", FullWith("roll_lengths_mm", R"("roll_lengths_mm": 700)"), "\"roll_lengths_mm\": a list"},
      {"negative item", FullWith("item_length_mm", R"("item_length_mm": -70)"), "\"item_length_mm\": must be from 0"},
      // The planner takes the process in whole units within the fields' bounds.
      {"a speed between whole numbers", FullWith("out_speed_m_min", R"("out_speed_m_min": 7.5)"),
       "\"out_speed_m_min\": must be a whole number from 1 to 9999 m/min (is 7.5)"},
      {"beyond the field", FullWith("mean_dist_mm", R"("mean_dist_mm": 10000)"), "\"mean_dist_mm\": must be a whole number from 1 to 9999"},
      {"output stopped", FullWith("out_speed_m_min", R"("out_speed_m_min": 0)"), "\"out_speed_m_min\": must be a whole number from 1"},
      {"output distance 0", FullWith("out_dist_mm", R"("out_dist_mm": 0)"), "\"out_dist_mm\": must be a whole number from 1"},
      {"variation as large as the mean", FullWith("var_dist_mm", R"("var_dist_mm": 320)"),
       "\"var_dist_mm\": must be at most mean_dist_mm - 1"},
      {"negative neighbour limit", FullWith("max_acc_m_min_s", R"("max_acc_m_min_s": -1)"), "\"max_acc_m_min_s\": must be a whole number from 0"},
      {"unknown profile", FullWith("profile", R"("profile": "cubic")"), "\"profile\": \"linear\" or \"triangular\" expected"},
      {"min above max", FullWith("roll_speed_range_m_min", R"("roll_speed_range_m_min": [[0, 60], [0, 120], [130, 120], [0, 120], [0, 60]])"),
       "\"roll_speed_range_m_min[2] (Roll 2)\": the least speed 130 m/min is above the most 120 m/min"},
      {"min above max, one for all", FullWith("roll_speed_range_m_min", R"("roll_speed_range_m_min": [10, 5])"),
       "\"roll_speed_range_m_min[0] (First)\": the least speed 10"},
      {"a range not a pair", FullWith("roll_speed_range_m_min", R"("roll_speed_range_m_min": [[0, 60], [0], [0, 1], [0, 1], [0, 1]])"),
       "\"roll_speed_range_m_min[1] (Roll 1)\": a pair"},
      {"list of the wrong length", FullWith("roll_max_acc_m_min_s", R"("roll_max_acc_m_min_s": [100, 300, 300, 300])"),
       "\"roll_max_acc_m_min_s\": a list of 5 (First, 3 driven rolls, Last) or one value for every roll expected, found a list of 4"},
      {"ranges of the wrong length", FullWith("roll_speed_range_m_min", R"("roll_speed_range_m_min": [[0, 60]])"),
       "\"roll_speed_range_m_min\": a list of 5"},
      {"acceleration limit of 0", FullWith("roll_max_acc_m_min_s", R"("roll_max_acc_m_min_s": [100, 0, 300, 300, null])"),
       "\"roll_max_acc_m_min_s[1] (Roll 1)\": must be above 0 and at most 10000000 m/min per s, or null for no limit (is 0)"},
      {"jerk limit of 0", FullWith("roll_max_jerk_m_min_s2", R"("roll_max_jerk_m_min_s2": 0)"),
       "\"roll_max_jerk_m_min_s2[0] (First)\": must be above 0"},
      {"jerk as text", FullWith("roll_max_jerk_m_min_s2", R"("roll_max_jerk_m_min_s2": [1, 1, "x", 1, 1])"),
       "\"roll_max_jerk_m_min_s2[2] (Roll 2)\": a number or null expected, found a text"},
      {"grip of 0", FullWith("grip_mu", R"("grip_mu": 0)"), "\"grip_mu\": must be above 0"},
      {"negative flight pitch", FullWith("grip_mu", R"("grip_mu": 0.3, "flight_pitch_mm": -200)"),
       "\"flight_pitch_mm\": must be from 0 (no flights) to 1000000 mm (is -200)"},
      {"a phase without flights", FullWith("grip_mu", R"("grip_mu": 0.3, "flight_phase_mm": 20)"),
       "\"flight_phase_mm\": a phase needs flights"},
      {"a tolerance without flights", FullWith("grip_mu", R"("grip_mu": 0.3, "flight_tolerance_mm": 20)"),
       "\"flight_tolerance_mm\": a tolerance needs flights"},
      {"a phase of a whole pitch", FullWith("grip_mu", R"("grip_mu": 0.3, "flight_pitch_mm": 200, "flight_phase_mm": 200)"),
       "\"flight_phase_mm\": must be from 0 to below flight_pitch_mm, 200 mm (is 200)"},
      {"flights that overlap", FullWith("grip_mu", R"("grip_mu": 0.3, "flight_pitch_mm": 200, "flight_tolerance_mm": 100.5)"),
       "\"flight_tolerance_mm\": must be from 0 to half of flight_pitch_mm, 100 mm"},
      {"a tolerance as text", FullWith("grip_mu", R"("grip_mu": 0.3, "flight_pitch_mm": 200, "flight_tolerance_mm": "half")"),
       "\"flight_tolerance_mm\": a number or null expected, found a text"},
      {"negative grip", FullWith("grip_mu", R"("grip_mu": -0.3)"), "\"grip_mu\": must be above 0"},
      {"a number too large for a double", FullWith("cycle_ms", R"("cycle_ms": 1e999)"), "not JSON: number overflow"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.what);
    // Caught by hand because EXPECT_THROW would not look at the message. An exception of another
    // type is not caught here and fails the test.
    try {
      LineFromJson(c.text);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const LineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(LineFile, TheFilesNameLeadsTheMessageAndAMissingFileIsSaid) {
  const std::string path = testing::TempDir() + "/bad_line.json";
  {
    // The inner block closes the stream before the file is read; otherwise the text could still
    // sit in its buffer.
    std::ofstream out(path);
    out << R"({"format": 1, "cycle_ms": -1})";
  }
  try {
    ReadLineFile(path);
    ADD_FAILURE() << "accepted";
  } catch (const LineError& e) {
    // rfind with start position 0 can match only at the beginning, so this asks that the message
    // starts with the path, followed by the key at fault.
    EXPECT_EQ(std::string(e.what()).rfind(path + ": key \"cycle_ms\"", 0), 0u) << e.what();
  }
  // With the file gone, the same path serves as the missing file in the next check.
  std::remove(path.c_str());
  EXPECT_THROW(ReadLineFile(path), LineError);
  {
    std::ofstream out(path);
    out << kFull;
  }
  EXPECT_EQ(ReadLineFile(path), LineFromJson(kFull));
  std::remove(path.c_str());
}

// Takes the keys from what the writer puts out, not from a list kept here, so a new key that is
// written by default fails this test until the document has a table row for it.
TEST(LineFile, EveryKeyWrittenIsDocumented) {
  std::ifstream in(std::string(QUILLMERE_SOURCE_DIR) + "/docs/formats.md");
  const std::string schema((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Cuts off all that precedes the heading, so a key mentioned only in an earlier section does not
  // count. If the heading is renamed, substr throws and the test fails.
  const std::string section = schema.substr(schema.find("## Line files"));
  const std::string text = LineToJson(LineDescription{});
  std::size_t keys = 0;
  // Relies on the writer's layout: a key of the outer object stands on its own line after exactly
  // two spaces. The pattern is four characters long, hence the + 4 to reach the key's first
  // letter.
  for (std::size_t at = text.find("\n  \""); at != std::string::npos; at = text.find("\n  \"", at + 1)) {
    const std::string key = text.substr(at + 4, text.find('"', at + 4) - at - 4);
    EXPECT_NE(section.find("| `" + key + "` |"), std::string::npos) << key << " is not in docs/formats.md";
    ++keys;
  }
  // Guards against an empty pass: if the writer's indentation changed, the loop would find no keys
  // and check nothing.
  EXPECT_GT(keys, 10u);
}

TEST(LineFile, TheChecksHoldForADescriptionBuiltInCode) {
  LineDescription l;
  EXPECT_NO_THROW(CheckLine(l));
  l.RollLengthsMm.push_back(900);  // a fourth roll without its drive
  EXPECT_THROW(CheckLine(l), LineError);
  // Four driven rolls need six drives, one each plus First and Last, so the copy makes the
  // description consistent again.
  l.Drives.push_back(l.Drives.back());
  EXPECT_NO_THROW(CheckLine(l));
  // NaN compares false with every bound, so a range check that only asks whether a value is too
  // small or too large would let it through.
  l.CycleMs = std::nan("");
  EXPECT_THROW(CheckLine(l), LineError);
  // The second argument is the number of driven rolls: index 0 is First, 1 to that number are the
  // driven ones, and the next is Last.
  EXPECT_EQ(DriveName(0, 4), "First");
  EXPECT_EQ(DriveName(4, 4), "Roll 4");
  EXPECT_EQ(DriveName(5, 4), "Last");
}

// The inputs come first, then what is expected. conveyorMm holds for both First and Last, and
// rollMm for each driven roll.
struct DesignedCase {
  const char* what;
  SimSettings settings;
  int panelWidth;
  double cycleMs, conveyorMm, rollMm, itemMm;
  std::size_t rolls;
};

// The start-up settings with one field changed, also to numbers the tests want handled specially,
// such as 12 rolls or a time ratio of 0.
SimSettings Set(FieldId f, std::int32_t v) {
  SimSettings s;
  Value(s, f) = v;
  return s;
}

TEST(DesignedLine, IsTheLineThePanelDrawsAtTheSpaceRatioAndTheCycleTheTimeRatioGives) {
  // 992 px: First and Last 165 px, each of 3 driven rolls (992 - 330) / 3 = 220 px;
  // the item trunc(0.07 x ratio) px, handed over at its half in whole px.
  const std::vector<DesignedCase> cases = {
      {"start-up", SimSettings{}, 992, 25, 825, 1100, 70, 3},
      // 100 pix/m: 7 px, halved to 3, is 2 x 30 mm.
      {"100 pix/m", Set(FieldId::SpaceRatio, 100), 992, 25, 1650, 2200, 60, 3},
      // 4000 ms/s: 50 ms x 4 a tick.
      {"4000 ms/s", Set(FieldId::TimeRatio, 4000), 992, 200, 825, 1100, 70, 3},
      // Two rolls share 662 px: 331 each; 1 pix/m draws the item as nothing.
      {"two rolls at 1 pix/m", [] { SimSettings s; s.NumRolls = 2; s.SpaceRatio = 1; return s; }(), 992, 25, 165000,
       331000, 0, 2},
      // 600 px: 100 px conveyors, 400 px over 9 rolls is 44 whole px each.
      {"a roll count beyond the field is clamped", Set(FieldId::NumRolls, 12), 600, 25, 500, 220, 70, 9},
  };
  // Lengths convert as px x 1000 / ratio: 165 px is 1650 mm at 100 pix/m and 165000 mm at 1 pix/m.
  // The cycle is 50 ms x ratio / 1000, so 500 ms/s gives 25 ms and 4000 ms/s gives 200 ms.
  for (const DesignedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const LineDescription l = DesignedLine(c.panelWidth, 89, c.settings);
    EXPECT_DOUBLE_EQ(l.CycleMs, c.cycleMs);
    EXPECT_DOUBLE_EQ(l.FirstLengthMm, c.conveyorMm);
    EXPECT_DOUBLE_EQ(l.LastLengthMm, c.conveyorMm);
    ASSERT_EQ(l.Rolls(), c.rolls);
    for (double r : l.RollLengthsMm) EXPECT_NEAR(r, c.rollMm, 1e-9);
    EXPECT_DOUBLE_EQ(l.ItemLengthMm, c.itemMm);
    ASSERT_EQ(l.Drives.size(), c.rolls + 2);
    // Here the designed line differs from a default LineDescription, whose drives have a least
    // speed of 0, so the two are not interchangeable even where their lengths agree.
    for (const DriveLimits& d : l.Drives) EXPECT_TRUE(d.Unbounded()) << "a designed roll runs backwards too";
    EXPECT_FALSE(l.GripMu);
    // What it is written as reads back as itself.
    EXPECT_EQ(LineFromJson(LineToJson(l)), l);
  }
  // The process settings are carried over as they are, in whole mm and m/min; unlike the lengths,
  // they do not depend on the panel or the space ratio.
  const LineDescription d = DesignedLine(992, 89, SimSettings{});
  EXPECT_EQ(d.MeanDistMm, 300);
  EXPECT_EQ(d.VarDistMm, 100);
  EXPECT_EQ(d.InSpeedMMin, 45);
  EXPECT_EQ(d.OutDistMm, 200);
  EXPECT_EQ(d.OutSpeedMMin, 30);
  EXPECT_EQ(d.MaxVelMMin, 150);
  EXPECT_EQ(d.MaxAccMMinS, 90);
  // The window's step, to the bit: 50 x (ratio x 0.001).
  EXPECT_EQ(DesignedLine(992, 89, Set(FieldId::TimeRatio, 7)).CycleMs, 50 * (7 * 0.001));
}

// The cycle would be 50 x (0 x 0.001) = 0 ms, below the 0.05 ms a description allows, so
// DesignedLine throws instead of returning a line that could not be read back.
TEST(DesignedLine, ATimeRatioOf0HasNoCycleToDescribe) {
  try {
    DesignedLine(992, 89, Set(FieldId::TimeRatio, 0));
    ADD_FAILURE() << "described";
  } catch (const LineError& e) {
    // Only the quoted key is looked for, which ties the refusal to the cycle and leaves the
    // wording free.
    EXPECT_NE(std::string(e.what()).find("\"cycle_ms\""), std::string::npos) << e.what();
  }
}

}  // namespace
