#include "batch/report_table.h"

#include <charconv>
#include <cmath>

#include "batch/number_text.h"

namespace batch {

namespace {

/// Fixed-point text with `decimals` digits, independent of the C locale (a Qt
/// application switches LC_NUMERIC to the user's); "-" for kNaN.
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "-";
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc{}) return "-";
  return std::string(buf, res.ptr);
}

/// The two correction limits in words: 0 is no correction for the speed, and
/// corrections as steps for the acceleration.
std::string LimitsText(const SimSettings& st) {
  std::string t = st.MaxVel == 0 ? std::string("0 m/min (no correction)") : std::to_string(st.MaxVel) + " m/min";
  t += " and ";
  t += st.MaxAcc == 0 ? std::string("no acceleration limit") : std::to_string(st.MaxAcc) + " m/min per s";
  return t;
}

std::string Pad(std::string s, std::size_t width, bool right = true) {
  if (s.size() >= width) return s;
  const std::string fill(width - s.size(), ' ');
  return right ? fill + s : s + fill;
}

}  // namespace

void WriteTable(std::ostream& out, const RunOptions& opt, const Summary& s) {
  const SimSettings& st = opt.Settings;
  const std::string ind = "  ";
  out << "Settings\n";
  out << ind << "rolls " << st.NumRolls << ", input " << st.MeanD << " +/- " << st.VarD << " mm at " << st.InVel
      << " m/min, output " << st.OutDist << " mm at " << st.OutVel << " m/min\n";
  out << ind << "limits " << LimitsText(st) << ", time ratio " << st.TimeRatio
      << " ms/s, space ratio " << st.SpaceRatio << " pix/m, panel " << opt.PanelWidth << " x " << opt.PanelHeight
      << " px, ";
  if (opt.Trace)
    out << "trace of " << opt.Trace->size() << " distances\n";
  else
    out << "seed " << opt.Seed << "\n";
  out << "Run\n";
  out << ind << "stopped by " << StopReasonName(s.Stopped) << " at " << Fixed(s.SimTimeS, 3) << " s; warm-up until "
      << Fixed(s.WarmupEndS, 3) << " s; measured span " << Fixed(s.MeasuredSpanS, 3) << " s\n";
  out << ind << "items entered " << s.ItemsEntered << ", left " << s.ItemsLeft << ", on the line " << s.ItemsOnLine
      << ", measured " << s.Output.Count << "\n";

  out << "Distances (measured items)\n";
  out << ind << Pad("mm", 8, false) << Pad("count", 10) << Pad("mean", 12) << Pad("std", 12) << Pad("min", 12)
      << Pad("max", 12) << "\n";
  auto row = [&](const char* name, const SampleStats& d) {
    out << ind << Pad(name, 8, false) << Pad(std::to_string(d.Count), 10) << Pad(Fixed(d.Mean, 3), 12)
        << Pad(Fixed(d.Std, 3), 12) << Pad(Fixed(d.Min, 3), 12) << Pad(Fixed(d.Max, 3), 12) << "\n";
  };
  row("input", s.Input);
  row("output", s.Output);

  out << "Output error against " << st.OutDist << " mm\n";
  out << ind << "RMS " << Fixed(s.Error.Rms, 3) << " mm, mean |error| " << Fixed(s.Error.MeanAbs, 3)
      << " mm; |error| p50 " << Fixed(s.Error.P50, 3) << ", p95 " << Fixed(s.Error.P95, 3) << ", p99 "
      << Fixed(s.Error.P99, 3) << " mm\n";
  for (const auto& [tol, share] : s.Error.Within)
    out << ind << "within " << Num(tol) << " mm: " << Fixed(share * 100.0, 1) << " %\n";

  out << "Throughput (measured span)\n";
  out << ind << "in " << Fixed(s.ThroughputIn, 2) << " items/min, out " << Fixed(s.ThroughputOut, 2)
      << " items/min\n";
  out << "Corrections (measured span)\n";
  out << ind << s.Corrections << " computed, " << s.SpeedLimited << " hit the speed limit, " << s.AccLimited
      << " hit the acceleration limit\n";

  out << "Roll speeds (whole run)\n";
  out << ind << Pad("roll", 8, false) << Pad("min m/min", 12) << Pad("max m/min", 12) << "  backwards\n";
  for (const RollStats& r : s.Rolls)
    out << ind << Pad(r.Name, 8, false) << Pad(Fixed(r.MinSpeed, 3), 12) << Pad(Fixed(r.MaxSpeed, 3), 12) << "  "
        << (r.Backwards ? "yes" : "no") << "\n";
  out << ind << (s.AnyBackwards ? "a roll ran backwards" : "no roll ran backwards") << "\n";
  out << "Neighbours on the line (whole run)\n";
  out << ind << "smallest distance " << Fixed(s.MinDistanceMm, 3) << " mm; touched (closer than "
      << Num(kItemLengthMm) << " mm) " << s.Touches << " times\n";
}

}  // namespace batch
