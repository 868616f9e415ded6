#pragma once
/// The CSV files of the batch tool: one row per item, the roll speeds over
/// time, and the columns of a sweep row. Column names are snake_case with the
/// unit as a suffix.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/run.h"

namespace batch {

/// The items file's columns beyond the designed run's.
struct ItemsCsvColumns {
  bool LengthMm = false;  ///< item_length_mm: a physical line's
  bool LeftInContact = false;  ///< left_in_contact: a physical line's, whose items are bodies
  bool Flights = false;  ///< flight, flight_offset_mm, in_flight: a run with flights
};
/// Header and one row per item: number, entry time (s), input distance, exit
/// time (s), output distance, error (mm), whether it counts in the statistics,
/// then the `extra` columns.
void WriteItemsCsv(std::ostream& out, const RunResult& r, double targetMm, ItemsCsvColumns extra = {});
/// The same file a row at a time, as the records come from an ItemSink.
void WriteItemsCsvHeader(std::ostream& out, ItemsCsvColumns extra = {});
void WriteItemsCsvRow(std::ostream& out, std::uint64_t number, const ItemRecord& it, double targetMm,
                      ItemsCsvColumns extra = {});
/// The roll speeds file: time (s) and every roll's speed (first_speed_m_min,
/// roll_1_speed_m_min, ..., last_speed_m_min), one row per tick or
/// at the first tick of every `sampleMs` of simulated time (0: every tick).
class SpeedsCsv {
 public:
  /// `out` is not owned and must outlive the writer.
  SpeedsCsv(std::ostream& out, double sampleMs) : out_(out), sampleMs_(sampleMs) {}
  /// Writes the header on the first call; the names are the line's, First to Last.
  void Add(double simTimeMs, const std::vector<double>& speeds, const std::vector<std::string>& rollNames);

 private:
  std::ostream& out_;
  double sampleMs_;
  double nextMs_ = 0;
  bool header_ = false;
};

/// One CSV line; fields holding a comma, a quote or a line break are quoted.
void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields);

}  // namespace batch
