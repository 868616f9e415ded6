#pragma once
/// A physical line: its geometry in millimetres, its control cycle, the
/// process it runs and what each roll's drive and the product's grip allow,
/// independent of any drawing of it. Read from and written to a JSON file
/// (docs/formats.md, "Line files"); both directions go through one list of
/// keys, and a value is checked where it is read, so a file either gives a
/// whole valid description or a message naming its first bad key.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "motion/drive.h"

/// A bad line description; the message names the key.
class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LineDescription {
  static constexpr int kFormat = 1;        ///< the `format` this program reads and writes
  static constexpr std::size_t kMaxRolls = 9;  ///< driven rolls, as the window's field allows

  double CycleMs = 25;                     ///< speeds and corrections are decided once a cycle, ms
  double FirstLengthMm = 825;              ///< input conveyor, mm
  std::vector<double> RollLengthsMm{1100, 1100, 1100};  ///< each driven roll, upstream first, mm
  double LastLengthMm = 825;               ///< output conveyor, mm
  double ItemLengthMm = 70;                ///< along the line, mm
  double MeanDistMm = 300;                 ///< mean input distance, mm
  double VarDistMm = 100;                  ///< maximum input variation, mm; at most MeanDistMm - 1
  double InSpeedMMin = 45;                 ///< input conveyor, m/min
  double OutDistMm = 200;                  ///< target output distance, mm
  double OutSpeedMMin = 30;                ///< output conveyor, m/min, above 0
  double MaxVelMMin = 150;                 ///< correction limit between neighbours, m/min; 0: no correction
  double MaxAccMMinS = 90;                 ///< between neighbours, m/min per s; 0: no limit
  std::uint8_t Profile = 0;                ///< 0 linear, 1 triangular
  /// First, each driven roll, Last: RollLengthsMm.size() + 2 of them.
  std::vector<DriveLimits> Drives = std::vector<DriveLimits>(5, DriveLimits{0, DriveLimits::kNone, DriveLimits::kNone, DriveLimits::kNone});
  /// Friction coefficient of the product on the rolls; none: items never slip.
  std::optional<double> GripMu;

  std::size_t Rolls() const { return RollLengthsMm.size(); }
  bool operator==(const LineDescription&) const = default;
};

/// "First", "Roll <i>", "Last" for drive `i` of a line of `rolls` driven rolls.
std::string DriveName(std::size_t i, std::size_t rolls);

/// Throws LineError naming the first key whose value is out of its bounds.
void CheckLine(const LineDescription& line);

/// The description a JSON text gives; throws LineError (not JSON, a key unknown,
/// repeated or missing, a wrong type, a value out of bounds, a list of the wrong
/// length), the message naming the key.
LineDescription LineFromJson(std::string_view text);
/// The JSON text of `line`, every key written, numbers in the shortest form
/// that reads back to the same bits; ends with a newline.
std::string LineToJson(const LineDescription& line);

/// LineFromJson of a file's text; the message starts with the file's name.
LineDescription ReadLineFile(const std::string& path);
