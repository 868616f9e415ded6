/*
 * Turns run results into CSV text on a stream the caller owns. The items file is a header and one
 * row per record, and both must be given the same extra columns, since each side tests the flags
 * for itself. SpeedsCsv keeps state between calls: whether its header is out, and the time the
 * next sample is due.
 */
#include "analysis/report_csv.h"

#include <cctype>
#include <cmath>
#include <string_view>

#include "analysis/file_number.h"

namespace batch {

namespace {

/// "Roll 1" -> "roll_1_speed_m_min", "Roll 1 asked" -> "roll_1_asked_speed_m_min",
/// "Roll 1 slipping" -> "roll_1_slipping", "Roll 1 sliding" -> "roll_1_sliding" (flags).
std::string SpeedColumn(const std::string& rollName) {
  std::string c;
  // The unsigned char matters: isalnum and tolower are undefined for negative values, which a
  // plain char may hold.
  for (unsigned char ch : rollName) c += std::isalnum(ch) ? static_cast<char>(std::tolower(ch)) : '_';
  for (const std::string_view flag : {std::string_view("_slipping"), std::string_view("_sliding")})
    if (c.size() > flag.size() && c.compare(c.size() - flag.size(), flag.size(), flag) == 0) return c;
  return c + "_speed_m_min";
}

std::string CsvField(const std::string& s) {
  // Inside a quoted field a quote is doubled, so a"b goes out as "a""b".
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << CsvField(fields[i]);
  out << '\n';
}

void WriteItemsCsvHeader(std::ostream& out, ItemsCsvColumns extra) {
  out << "item,entry_time_s,input_distance_mm,exit_time_s,output_distance_mm,error_mm,measured";
  if (extra.LengthMm) out << ",item_length_mm";
  if (extra.LeftInContact) out << ",left_in_contact";
  if (extra.Flights) out << ",flight,flight_offset_mm,in_flight";
  out << '\n';
}

void WriteItemsCsvRow(std::ostream& out, std::uint64_t number, const ItemRecord& it, double targetMm,
                      ItemsCsvColumns extra) {
  out << number << ',' << FileNum(it.EntryMs / 1000.0) << ',' << FileNum(it.InputMm) << ','
      << (it.Left ? FileNum(it.ExitMs / 1000.0) : "") << ',' << FileNum(it.OutputMm) << ','
      << FileNum(it.OutputMm - targetMm) << ',' << (it.Measured ? 1 : 0);
  if (extra.LengthMm) out << ',' << FileNum(it.LengthMm);
  if (extra.LeftInContact) out << ',' << (it.LeftInContact ? 1 : 0);
  if (extra.Flights) {
    // An item still on the line leaves its three flight fields empty, so its row has as many
    // columns as the header.
    if (it.Left) out << ',' << it.Flight << ',' << FileNum(it.FlightOffsetMm) << ',' << (it.InFlight ? 1 : 0);
    else out << ",,,";
  }
  out << '\n';
}

void WriteItemsCsv(std::ostream& out, const RunResult& r, double targetMm, ItemsCsvColumns extra) {
  WriteItemsCsvHeader(out, extra);
  for (std::size_t i = 0; i < r.Items.size(); ++i) WriteItemsCsvRow(out, i + 1, r.Items[i], targetMm, extra);
}

void SpeedsCsv::Add(double simTimeMs, const std::vector<double>& speeds, const std::vector<std::string>& rollNames) {
  if (!header_) {
    out_ << "time_s";
    for (const std::string& n : rollNames) out_ << ',' << SpeedColumn(n);
    out_ << '\n';
    header_ = true;
  }
  // With an interval of 100 ms and ticks every 30 ms, rows fall at 0, 120, 210 and 300 ms: after
  // 120 the next is due at 200, not 220. With an interval of 0, nextMs_ stays 0 and every tick
  // from time 0 on gets a row.
  if (simTimeMs < nextMs_) return;
  // The next sample is due at the next multiple of the interval, so a step that
  // does not divide it does not drift the grid.
  if (sampleMs_ > 0) nextMs_ = (std::floor(simTimeMs / sampleMs_) + 1) * sampleMs_;
  out_ << FileNum(simTimeMs / 1000.0);
  for (double v : speeds) out_ << ',' << FileNum(v);
  out_ << '\n';
}

}  // namespace batch
