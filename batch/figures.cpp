/*
 * Turns a run's options and Summary into ordered lists of named Figures, and Figures into file and
 * JSON text. SettingFigures and RunFigures build the lists with the small makers at the top; a
 * value that does not apply stays in its place as NaN, while whole groups come and go with the
 * options. OverSeedFigures merges one list per seed by position, so those lists have to come from
 * the same options. RangeOf and BetterOf go by a figure's name or section text, so renaming one
 * can change how it is treated.
 */
#include "batch/figures.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/file_number.h"
#include "batch/feasibility.h"
#include "batch/options.h"
#include "batch/seed_stats.h"

namespace batch {

namespace {

// Stands for "no value": JsonText writes it as null, and FileText leaves a count or flag empty.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Figure Real(std::string name, double v, const char* section) {
  return {std::move(name), FigureKind::Real, v, {}, section};
}
Figure Count(std::string name, double v, const char* section) {
  return {std::move(name), FigureKind::Count, v, {}, section};
}
// Kept as 1 or 0 in Value, which lets OverSeedFigures count the seeds where it held.
Figure Flag(std::string name, bool v, const char* section) {
  return {std::move(name), FigureKind::Flag, v ? 1.0 : 0.0, {}, section};
}
Figure Text(std::string name, std::string v, const char* section) {
  return {std::move(name), FigureKind::Text, kNaN, std::move(v), section};
}
// An option left unset becomes NaN, so its figure is still listed.
double Opt(const std::optional<double>& v) { return v ? *v : kNaN; }

}  // namespace

std::string EstimateName(double tolMm) { return "estimate_" + WithinName(tolMm); }
std::string VsEstimateName(double tolMm) {
  std::string w = WithinName(tolMm);
  // Cuts the six characters of "_share", as a difference of shares may be negative:
  // within_0p5_mm_share becomes vs_estimate_within_0p5_mm.
  return "vs_estimate_" + w.substr(0, w.size() - 6);
}

std::string WithinName(double tolMm) {
  std::string t = FileNum(tolMm);
  // A tolerance written as 0.5 gives within_0p5_mm_share, with no dot in the name.
  for (char& c : t)
    if (c == '.') c = 'p';
  return "within_" + t + "_mm_share";
}

std::vector<Figure> SettingFigures(const RunOptions& o, std::size_t seeds) {
  constexpr const char* kS = "Settings";
  const bool trace = o.Trace.has_value();
  std::vector<Figure> f;
  for (const IntSetting& s : IntSettings()) {
    // Each setting decides from the options whether it is listed, so the length of this list
    // varies between option sets.
    if (!s.Named(o)) continue;
    // A trace replaces the random draw; no seed is in play then.
    const bool noSeed = trace && std::string_view(s.Name) == "seed";
    if (!s.Names.empty())
      f.push_back(Text(s.Column, s.Text(s.Get(o)), kS));
    else
      f.push_back(Count(s.Column, noSeed ? kNaN : static_cast<double>(s.Get(o)), kS));
  }
  f.push_back(Count("seeds", trace ? kNaN : static_cast<double>(seeds), kS));
  // The mirror of seeds: exactly one of the two has a value.
  f.push_back(Count("trace_distances", trace ? static_cast<double>(o.Trace->size()) : kNaN, kS));
  f.push_back(Real("duration_s", Opt(o.DurationS), kS));
  f.push_back(Count("items_limit", o.Items ? static_cast<double>(*o.Items) : kNaN, kS));
  f.push_back(Real("warmup_s", Opt(o.WarmupS), kS));
  // Named only once chosen, so a run that does not choose them keeps its reports.
  if (o.Input != InputModel{}) {
    const bool normal = o.Input.Spacing == SpacingKind::Normal, bunched = o.Input.Spacing == SpacingKind::Bunched;
    // The enumerator is the index, so kSpacingNames has to keep the enum's order; at() throws on
    // an index past its end.
    f.push_back(Text("input_model", kSpacingNames.at(static_cast<std::size_t>(o.Input.Spacing)), kS));
    // Once this group is listed its columns are fixed: a sigma without normal spacing and group
    // figures without bunching are NaN.
    f.push_back(Real("input_sigma_mm", normal ? o.Input.SigmaMm : kNaN, kS));
    f.push_back(Real("group_size", bunched ? o.Input.GroupSize : kNaN, kS));
    f.push_back(Real("group_gap_mm", bunched ? o.Input.GroupGapMm : kNaN, kS));
    f.push_back(Real("missing_share", o.Input.MissingShare, kS));
  }
  if (o.Flights.Set()) {
    f.push_back(Real("flight_pitch_mm", o.Flights.PitchMm, kS));
    f.push_back(Real("flight_phase_mm", o.Flights.PhaseMm, kS));
    f.push_back(Real("flight_tolerance_mm", o.Flights.ToleranceMm, kS));
  }
  // One non-zero value lists both, so noise without latency shows the latency as 0.
  if (o.Line && (o.Line->SensorNoiseMm != 0 || o.Line->SensorLatencyMs != 0)) {
    f.push_back(Real("sensor_noise_mm", o.Line->SensorNoiseMm, kS));
    f.push_back(Real("sensor_latency_ms", o.Line->SensorLatencyMs, kS));
  }
  if (o.Lengths.Kind != LengthKind::Line) {
    const bool normal = o.Lengths.Kind == LengthKind::Normal;
    f.push_back(Text("item_length_model", normal ? "normal" : "uniform", kS));
    f.push_back(Real("item_length_min_mm", o.Lengths.MinMm, kS));
    f.push_back(Real("item_length_max_mm", o.Lengths.MaxMm, kS));
    f.push_back(Real("item_length_sigma_mm", normal ? o.Lengths.SigmaMm : kNaN, kS));
  }
  return f;
}

std::vector<Figure> CompareSettingFigures(const std::vector<RunOptions>& runs, std::size_t seeds) {
  // at(0) throws on an empty list; the settings shown are those of the first run, apart from the
  // corrector.
  std::vector<Figure> settings = SettingFigures(runs.at(0), seeds);
  std::string names;
  for (const RunOptions& r : runs) {
    if (!names.empty()) names += ',';
    names += CorrectorName(r.Settings.Corrector);
  }
  // Found by its column name "corrector"; under another name the first run's corrector alone would
  // be shown.
  for (Figure& f : settings)
    if (f.Name == "corrector") f.Text = names;
  return settings;
}

// The optional groups are chosen from opt and not from what s holds, so runs with the same options
// give lists that line up figure by figure, as OverSeedFigures needs.
std::vector<Figure> RunFigures(const RunOptions& opt, const Summary& s) {
  constexpr const char* kRun = "Run";
  constexpr const char* kDist = "Distances (measured items)";
  constexpr const char* kErr = "Output error (measured items)";
  constexpr const char* kFlow = "Throughput and corrections (measured span)";
  constexpr const char* kLine = "Rolls and neighbours (whole run)";
  constexpr const char* kUnpassed = "Without the measured items that were passed";
  std::vector<Figure> f{
      Text("stopped", StopReasonName(s.Stopped), kRun),
      Real("sim_time_s", s.SimTimeS, kRun),
      Real("warmup_end_s", s.WarmupEndS, kRun),
      Real("measured_span_s", s.MeasuredSpanS, kRun),
      Count("items_entered", static_cast<double>(s.ItemsEntered), kRun),
      Count("items_left", static_cast<double>(s.ItemsLeft), kRun),
      Count("items_on_line", static_cast<double>(s.ItemsOnLine), kRun),
      Count("items_measured", static_cast<double>(s.Output.Count), kRun),
      Real("in_mean_mm", s.Input.Mean, kDist),
      Real("in_std_mm", s.Input.Std, kDist),
      Real("in_min_mm", s.Input.Min, kDist),
      Real("in_max_mm", s.Input.Max, kDist),
      Real("out_mean_mm", s.Output.Mean, kDist),
      Real("out_std_mm", s.Output.Std, kDist),
      Real("out_min_mm", s.Output.Min, kDist),
      Real("out_max_mm", s.Output.Max, kDist),
      Real("err_rms_mm", s.Error.Rms, kErr),
      Real("err_mean_abs_mm", s.Error.MeanAbs, kErr),
      Real("err_p50_mm", s.Error.P50, kErr),
      Real("err_p95_mm", s.Error.P95, kErr),
      Real("err_p99_mm", s.Error.P99, kErr),
  };
  // The names follow the tolerances asked for, with or without a result.
  for (std::size_t i = 0; i < opt.TolerancesMm.size(); ++i) {
    // Matched by position, not by tolerance, so Error.Within has to follow the order of
    // TolerancesMm; a missing entry gives NaN.
    const double share = i < s.Error.Within.size() ? s.Error.Within[i].second : kNaN;
    f.push_back(Real(WithinName(opt.TolerancesMm[i]), share, kErr));
  }
  // The driven rolls only: First and Last run at their planned speeds throughout.
  double lo = kNaN, hi = kNaN, length = kNaN;
  // Written as i + 1 < size(), since size() - 1 would wrap round on an empty list. With fewer than
  // three rolls the loop does not run and the figures stay NaN.
  for (std::size_t i = 1; i + 1 < s.Rolls.size(); ++i) {
    // The isnan test takes the first driven roll's value, as std::min would hold on to the
    // starting NaN.
    lo = std::isnan(lo) ? s.Rolls[i].MinSpeed : std::min(lo, s.Rolls[i].MinSpeed);
    hi = std::isnan(hi) ? s.Rolls[i].MaxSpeed : std::max(hi, s.Rolls[i].MaxSpeed);
    length = s.Rolls[i].LengthM;
  }
  const std::vector<Figure> rest{
      Real("throughput_in_per_min", s.ThroughputIn, kFlow),
      Real("throughput_out_per_min", s.ThroughputOut, kFlow),
      Count("corrections", static_cast<double>(s.Corrections), kFlow),
      Count("speed_limited", static_cast<double>(s.SpeedLimited), kFlow),
      Count("acc_limited", static_cast<double>(s.AccLimited), kFlow),
      Real("roll_length_m", length, kLine),
      Real("driven_min_speed_m_min", lo, kLine),
      Real("driven_max_speed_m_min", hi, kLine),
      Flag("any_backwards", s.AnyBackwards, kLine),
      Real("min_distance_mm", s.MinDistanceMm, kLine),
      Count("touches", static_cast<double>(s.Touches), kLine),
      // The line model lets items pass through each other: counted, and the
      // output figures again without the measured items that were passed.
      Count("overtakes", static_cast<double>(s.Overtakes), kLine),
      Count("items_passed", static_cast<double>(s.MeasuredPassed), kUnpassed),
      Real("unpassed_out_mean_mm", s.OutputUnpassed.Mean, kUnpassed),
      Real("unpassed_out_std_mm", s.OutputUnpassed.Std, kUnpassed),
      Real("unpassed_out_min_mm", s.OutputUnpassed.Min, kUnpassed),
      Real("unpassed_out_max_mm", s.OutputUnpassed.Max, kUnpassed),
      Real("unpassed_err_rms_mm", s.ErrorUnpassed.Rms, kUnpassed),
      Real("unpassed_err_mean_abs_mm", s.ErrorUnpassed.MeanAbs, kUnpassed),
      Real("unpassed_err_p50_mm", s.ErrorUnpassed.P50, kUnpassed),
      Real("unpassed_err_p95_mm", s.ErrorUnpassed.P95, kUnpassed),
      Real("unpassed_err_p99_mm", s.ErrorUnpassed.P99, kUnpassed),
  };
  f.insert(f.end(), rest.begin(), rest.end());
  // The same test by which AssessRun finds empty places; it looks at the options, so a count of 0
  // is still listed.
  if (opt.Input.MissingShare > 0 || std::find(opt.TraceEmpty.begin(), opt.TraceEmpty.end(), 1) != opt.TraceEmpty.end())
    f.push_back(Count("empty_places", static_cast<double>(s.EmptyPlaces), "Input places (whole run)"));

  // Named only where the items' lengths differ, so the files of one length stay as they were.
  if (opt.LengthsVary()) {
    constexpr const char* kLengths = "Item lengths (measured items)";
    const std::vector<Figure> lengths{
        Real("length_mean_mm", s.Lengths.Mean, kLengths),
        Real("length_std_mm", s.Lengths.Std, kLengths),
        Real("length_min_mm", s.Lengths.Min, kLengths),
        Real("length_max_mm", s.Lengths.Max, kLengths),
    };
    f.insert(f.end(), lengths.begin(), lengths.end());
  }

  // A physical line's items are bodies: what their contacts came to.
  if (opt.Line) {
    constexpr const char* kContact = "Contact (physical line, whole run)";
    const std::vector<Figure> contact{
        Count("contacts", static_cast<double>(s.Contacts), kContact),
        Real("contact_time_s", s.ContactS, kContact),
        Count("items_in_contact", static_cast<double>(s.ItemsInContact), kContact),
        Count("inputs_at_contact", static_cast<double>(s.InputsAtContact), kContact),
        Count("left_in_contact", static_cast<double>(s.LeftInContact), kContact),
    };
    f.insert(f.end(), contact.begin(), contact.end());
  }

  constexpr const char* kLimits = "Limits, every driven roll (whole run)";
  double offsetPeak = kNaN, ratePeak = kNaN;
  for (std::size_t i = 1; i + 1 < s.Rolls.size(); ++i) {
    offsetPeak = std::isnan(offsetPeak) ? s.Rolls[i].OffsetPeakMMin : std::max(offsetPeak, s.Rolls[i].OffsetPeakMMin);
    ratePeak = std::isnan(ratePeak) ? s.Rolls[i].OffsetRatePeakMMinS : std::max(ratePeak, s.Rolls[i].OffsetRatePeakMMinS);
  }
  const std::vector<Figure> limits{
      Real("offset_peak_m_min", offsetPeak, kLimits),
      Real("offset_rate_peak_m_min_s", ratePeak, kLimits),
      Count("speed_violation_ticks", static_cast<double>(s.SpeedViolationTicks), kLimits),
      Real("speed_violation_peak_m_min", s.SpeedViolationPeakMMin, kLimits),
      Count("acc_violation_ticks", static_cast<double>(s.AccViolationTicks), kLimits),
      Real("acc_violation_peak_m_min_s", s.AccViolationPeakMMinS, kLimits),
  };
  f.insert(f.end(), limits.begin(), limits.end());

  constexpr const char* kPitch = "Pitch grid (measured items)";
  for (std::size_t i = 0; i < opt.TolerancesMm.size(); ++i) {
    const double share = i < s.PitchWithin.size() ? s.PitchWithin[i].second : kNaN;
    // The name still ends in "_share", which gives it the range and direction of a share.
    f.push_back(Real("pitch_" + WithinName(opt.TolerancesMm[i]), share, kPitch));
  }
  f.push_back(Count("empty_slots", static_cast<double>(s.EmptySlots), kPitch));

  if (opt.Flights.Set()) {
    constexpr const char* kFlights = "Flights (items that left after the warm-up)";
    const std::vector<Figure> flights{
        Real("in_flight_share", s.InFlightShare, kFlights),
        Count("items_in_flight", static_cast<double>(s.InFlight), kFlights),
        Count("flight_misses", static_cast<double>(s.FlightMisses), kFlights),
        Count("flight_doubles", static_cast<double>(s.FlightDoubles), kFlights),
        Count("empty_flights", static_cast<double>(s.EmptyFlights), kFlights),
    };
    f.insert(f.end(), flights.begin(), flights.end());
  }

  constexpr const char* kFeas = "Feasibility (from the settings)";
  // Worked out from the options alone, so the measured results in s do not move the verdict.
  const Feasibility feas = AssessRun(opt);
  std::vector<Figure> feasible{
      Text("feasibility", feas.Verdict, kFeas),
      Real("in_rate_theory_per_min", feas.InRatePerMin, kFeas),
      Real("out_rate_theory_per_min", feas.OutRatePerMin, kFeas),
      Real("reach_per_edge_mm", feas.ReachPerEdgeMm, kFeas),
      Real("input_spread_mm", feas.InputSpreadMm, kFeas),
      Text("feasibility_reason", feas.Reason, kFeas),
      Real("correction_capacity_mm", feas.CapacityMm, kFeas),
      Real("short_gap_share", feas.ShortGapShare, kFeas),
  };
  for (std::size_t i = 0; i < opt.TolerancesMm.size(); ++i) {
    const double estimate = i < feas.EstimatedWithin.size() ? feas.EstimatedWithin[i].second : kNaN;
    feasible.push_back(Real(EstimateName(opt.TolerancesMm[i]), estimate, kFeas));
    const double measured = i < s.Error.Within.size() ? s.Error.Within[i].second : kNaN;
    // Measured less estimated: 0.97 against 0.95 gives 0.02. It is NaN when either side is, as for
    // a line judged unreachable or not estimated.
    feasible.push_back(Real(VsEstimateName(opt.TolerancesMm[i]), measured - estimate, kFeas));
  }
  f.insert(f.end(), feasible.begin(), feasible.end());

  // A physical line's drives, the run's figures (the drives' own are the table's and the JSON's list).
  if (opt.Line) {
    constexpr const char* kDrives = "Drives, the run (physical line, whole run)";
    // Each table entry holds pointers to members of DriveRun: a set Count makes a count, otherwise
    // Real is read and has to be set. A new entry is listed here, and found by RangeOf and
    // BetterOf, with no further change.
    for (const DriveFigureField& d : DriveFigureFields())
      f.push_back(d.Count ? Count(d.Name, static_cast<double>(s.DriveRun.*d.Count), kDrives)
                          : Real(d.Name, s.DriveRun.*d.Real, kDrives));
  }
  return f;
}

namespace {
// Null for a name outside the drive table, on which RangeOf and BetterOf fall through to their
// defaults.
const DriveFigureField* DriveField(std::string_view name) {
  for (const DriveFigureField& d : DriveFigureFields())
    if (name == d.Name) return &d;
  return nullptr;
}
}  // namespace

FigureRange RangeOf(const Figure& f) {
  const std::string_view n = f.Name;
  // The measured share less its estimate.
  if (n.rfind("vs_estimate_", 0) == 0) return FigureRange::Any;
  // The length is tested first because size() - 6 would wrap round for a shorter name, and substr
  // would throw.
  if (n.size() > 6 && n.substr(n.size() - 6) == "_share") return FigureRange::Share;
  // A roll may run backwards, and an item passed by its follower leaves a
  // distance below 0.
  constexpr std::string_view kSigned[] = {"driven_min_speed_m_min", "driven_max_speed_m_min", "min_distance_mm",
                                          "out_mean_mm", "out_min_mm", "out_max_mm", "unpassed_out_mean_mm",
                                          "unpassed_out_min_mm", "unpassed_out_max_mm"};
  for (std::string_view k : kSigned)
    if (n == k) return FigureRange::Any;
  if (const DriveFigureField* d = DriveField(n)) return d->Signed ? FigureRange::Any : FigureRange::NonNegative;
  // The default, so a new figure that can go below 0 has to be listed in kSigned, or be marked
  // Signed in the drive table.
  return FigureRange::NonNegative;
}

// Gives +1 when a higher value is better, -1 when a lower one is, and 0 when neither is claimed.
int BetterOf(const Figure& f) {
  const std::string_view n = f.Name;
  // From the settings alone: the same for every corrector.
  if (std::string_view(f.Section).rfind("Feasibility", 0) == 0) return 0;
  // Has to stay below the section test: short_gap_share and the estimates end in "_share" too, but
  // do not rank a corrector.
  if (n.size() > 6 && n.substr(n.size() - 6) == "_share") return +1;
  constexpr std::string_view kLower[] = {"touches",      "overtakes",        "items_passed", "any_backwards",
                                         "empty_slots",  "out_std_mm",       "unpassed_out_std_mm",
                                         "speed_violation_ticks", "speed_violation_peak_m_min",
                                         "acc_violation_ticks",   "acc_violation_peak_m_min_s",
                                         "contacts", "contact_time_s", "items_in_contact", "left_in_contact"};
  for (std::string_view l : kLower)
    if (n == l) return -1;
  if (n.rfind("err_", 0) == 0 || n.rfind("unpassed_err_", 0) == 0) return -1;
  // A drive figure brings its own direction from the table; what is left after that is neutral.
  if (const DriveFigureField* d = DriveField(n)) return d->Better;
  return 0;
}

std::string SeedCountName(const std::string& flag) { return "seeds_" + flag; }

std::vector<Figure> OverSeedFigures(const std::vector<std::vector<Figure>>& perSeed) {
  std::vector<Figure> out;
  if (perSeed.empty()) return out;
  const std::vector<Figure>& first = perSeed.front();
  // The first seed's list sets the names, kinds and order, and the other lists are read at the
  // same index. A list too short for that index counts as NaN, or is passed over for a text.
  for (std::size_t i = 0; i < first.size(); ++i) {
    const Figure& f = first[i];
    if (f.Kind == FigureKind::Text) {
      std::string text = f.Text;
      // Once "mixed", the text stays so, as later seeds are compared with that word.
      for (const auto& seed : perSeed)
        if (i < seed.size() && seed[i].Text != text) text = "mixed";
      out.push_back(Text(f.Name, text, f.Section));
      continue;
    }
    std::vector<double> values;
    values.reserve(perSeed.size());
    for (const auto& seed : perSeed) values.push_back(i < seed.size() ? seed[i].Value : kNaN);
    if (f.Kind == FigureKind::Flag) {
      double held = 0;
      // NaN != 0 is true, so the isfinite test keeps a seed without a value from counting as held.
      for (double v : values) held += v != 0 && std::isfinite(v);
      out.push_back(Count(SeedCountName(f.Name), held, f.Section));
      continue;
    }
    // The range is asked for under the plain name, as RangeOf would not find out_min_mm under a
    // name such as mean_out_min_mm.
    const SeedInterval r = OverSeeds(values, RangeOf(f));
    for (const char* stat : kSeedStats) {
      const std::string s(stat);
      // Any name but the three tested falls through to High, so a new entry in kSeedStats needs
      // its own branch here.
      const double v = s == "mean" ? r.Mean : s == "std" ? r.Std : s == "ci95_low" ? r.Low : r.High;
      // The mean of a count is a real number.
      out.push_back(Real(s + "_" + f.Name, v, f.Section));
    }
  }
  return out;
}

std::string FileText(const Figure& f) {
  switch (f.Kind) {
    case FigureKind::Text: return f.Text;
    case FigureKind::Real: return FileNum(f.Value);
    case FigureKind::Count:
    // Rounded before writing, so a count held as a double appears whole; NaN gives an empty text.
    case FigureKind::Flag: return std::isfinite(f.Value) ? FileNum(std::round(f.Value)) : "";
  }
  return "";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so bytes from 0x80 up are not negative: they fail the test for control characters
  // and pass through unchanged, which keeps UTF-8 text whole.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonText(const Figure& f) {
  if (f.Kind == FigureKind::Text) return JsonString(f.Text);
  // JSON has no NaN or infinity. This comes before the flag test, where NaN != 0 would read as
  // true.
  if (!std::isfinite(f.Value)) return "null";
  if (f.Kind == FigureKind::Flag) return f.Value != 0 ? "true" : "false";
  return FileText(f);
}

}  // namespace batch
