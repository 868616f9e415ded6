/*
 * Turns run results into comma-separated text: quoted rows, one line per item, speed rows sampled
 * on a time grid, and the names and values of a sweep row. Item and sample times come in as
 * milliseconds and leave as seconds. SweepColumns and SweepValues build their lists separately and
 * only position ties a name to its value, so a change to one needs the same change in the other.
 */
#include "batch/report_csv.h"

#include <cmath>

#include "batch/number_text.h"

namespace batch {

namespace {

/// The tolerance as a column name: 1 -> "within_1mm", 0.5 -> "within_0.5mm".
std::string WithinName(double tol) { return "within_" + Num(tol) + "mm"; }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Quotes a field only if it holds a comma, a quote or a newline, and doubles inner quotes: a,"b
// becomes "a,""b".
std::string CsvField(const std::string& s) {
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

void WriteItemsCsv(std::ostream& out, const RunResult& r, double targetMm) {
  out << "item,entry_time_s,input_distance_mm,exit_time_s,output_distance_mm,error_mm,measured\n";
  for (std::size_t i = 0; i < r.Items.size(); ++i) {
    const ItemRecord& it = r.Items[i];
    // The error is output minus target, so a NaN output distance gives a NaN error too. An item
    // still on the line keeps its exit column, left empty.
    out << (i + 1) << ',' << Num(it.EntryMs / 1000.0) << ',' << Num(it.InputMm) << ','
        << (it.Left ? Num(it.ExitMs / 1000.0) : "") << ',' << Num(it.OutputMm) << ',' << Num(it.OutputMm - targetMm)
        << ',' << (it.Measured ? 1 : 0) << '\n';
  }
}

void SpeedsCsv::Add(double simTimeMs, const std::vector<double>& speeds, const std::vector<std::string>& rollNames) {
  if (!header_) {
    out_ << "time_s";
    for (const std::string& n : rollNames) out_ << ',' << n << " m/min";
    out_ << '\n';
    header_ = true;
  }
  // The heading is out by now even if this sample is skipped. At a 100 ms interval, a row written
  // at 130 ms makes the next one due at 200 ms.
  if (simTimeMs < nextMs_) return;
  // The next sample is due at the next multiple of the interval, so a step that
  // does not divide it does not drift the grid.
  if (sampleMs_ > 0) nextMs_ = (std::floor(simTimeMs / sampleMs_) + 1) * sampleMs_;
  out_ << Num(simTimeMs / 1000.0);
  for (double v : speeds) out_ << ',' << Num(v);
  out_ << '\n';
}

std::vector<std::string> SweepColumns(const std::vector<double>& tolerancesMm) {
  std::vector<std::string> c{"stopped",      "sim_time_s",   "items_entered", "items_left",     "items_measured",
                             "in_mean_mm",   "in_std_mm",    "out_mean_mm",   "out_std_mm",     "out_min_mm",
                             "out_max_mm",   "err_rms_mm",   "err_mean_abs_mm", "err_p50_mm",   "err_p95_mm",
                             "err_p99_mm"};
  for (double tol : tolerancesMm) c.push_back(WithinName(tol));
  for (const char* n : {"throughput_in_per_min", "throughput_out_per_min", "corrections", "speed_limited",
                        "acc_limited", "driven_min_speed", "driven_max_speed", "backwards", "min_distance_mm",
                        "touches"})
    c.emplace_back(n);
  return c;
}

std::vector<std::string> SweepValues(const Summary& s) {
  std::vector<std::string> v{StopReasonName(s.Stopped), Num(s.SimTimeS),  std::to_string(s.ItemsEntered),
                             std::to_string(s.ItemsLeft), std::to_string(s.Output.Count), Num(s.Input.Mean),
                             Num(s.Input.Std),           Num(s.Output.Mean), Num(s.Output.Std),
                             Num(s.Output.Min),          Num(s.Output.Max), Num(s.Error.Rms),
                             Num(s.Error.MeanAbs),       Num(s.Error.P50),  Num(s.Error.P95),
                             Num(s.Error.P99)};
  // Lines up with the tolerance names only while Within keeps the order of the tolerances given to
  // SweepColumns.
  for (const auto& w : s.Error.Within) v.push_back(Num(w.second));
  // The driven rolls only: First and Last run at their planned speeds throughout.
  double lo = kNaN, hi = kNaN;
  // The bound i + 1 < size cannot wrap below zero on an empty list. NaN means no roll seen yet;
  // std::min(NaN, x) would return NaN, so the first driven roll has to replace it outright. With
  // two rolls or fewer both stay NaN.
  for (std::size_t i = 1; i + 1 < s.Rolls.size(); ++i) {
    lo = std::isnan(lo) ? s.Rolls[i].MinSpeed : std::min(lo, s.Rolls[i].MinSpeed);
    hi = std::isnan(hi) ? s.Rolls[i].MaxSpeed : std::max(hi, s.Rolls[i].MaxSpeed);
  }
  v.push_back(Num(s.ThroughputIn));
  v.push_back(Num(s.ThroughputOut));
  v.push_back(std::to_string(s.Corrections));
  v.push_back(std::to_string(s.SpeedLimited));
  v.push_back(std::to_string(s.AccLimited));
  v.push_back(Num(lo));
  v.push_back(Num(hi));
  v.push_back(s.AnyBackwards ? "1" : "0");
  v.push_back(Num(s.MinDistanceMm));
  v.push_back(std::to_string(s.Touches));
  return v;
}

}  // namespace batch
