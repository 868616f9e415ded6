/*
 * Drives one simulation from its settings to a stop condition, condenses the run into a summary,
 * and turns the results into CSV, JSON, a text table or the cells of a sweep row. Run ticks the
 * simulation while a Recorder, attached as its observer, opens a record when an item enters and
 * completes it when the item leaves; roll speeds and neighbour distances are read straight from
 * the simulation after each tick. Once the loop ends, the records measured after the warm-up go
 * through the statistics helpers into the summary. The writers work on finished results, while the
 * speed rows are passed out tick by tick through the sink.
 */
#include "sim/batch_run.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace batch {

namespace {

// Stands for "no value" throughout: Fixed prints it as a dash, Num as an empty field and JsonNum
// as null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// Fixed-point text with `decimals` digits, independent of the C locale (a Qt
/// application switches LC_NUMERIC to the user's); "-" for kNaN.
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "-";
  // The largest double has 309 digits before the point, so with sign and point there is still room
  // for more than 80 decimals; a longer request makes to_chars report an error, which becomes a
  // dash below.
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

// Fills with spaces up to `width`; `right` puts the text at the right edge. Longer text comes back
// whole, so a wide value shifts its table row instead of losing digits.
std::string Pad(std::string s, std::size_t width, bool right = true) {
  if (s.size() >= width) return s;
  const std::string fill(width - s.size(), ' ');
  return right ? fill + s : s + fill;
}

/// Watches the simulation from the observer seat and keeps one record per item.
class Recorder final : public SimListener {
 public:
  // An infinite `warmupEndMs` selects the default warm-up, which lasts until the first item
  // leaves. Both references are kept, so the simulation and the result must outlive the recorder.
  Recorder(Simulation& sim, RunResult& res, double warmupEndMs)
      : sim_(sim), res_(res), warmupEndMs_(warmupEndMs), defaultWarmup_(!std::isfinite(warmupEndMs)) {}

  // Records are appended in order of entry, so an item's index in Items is its entry number from
  // 0. ItemLeft and the neighbour check in Run both find their record by that number.
  void ItemArrived(double t, std::int32_t nextSpacing) override {
    ItemRecord r;
    r.EntryMs = t;
    // A trace that has just run out leaves the newest item without a follower.
    if (!sim_.ArrivalsEnded) r.InputMm = nextSpacing;
    res_.Items.push_back(r);
  }

  void ItemLeft(double t, double distPrev) override {
    // Items leave in the order they entered, so the count of those already gone is the index of
    // the one leaving now; at() throws if no such record exists.
    ItemRecord& r = res_.Items.at(static_cast<std::size_t>(left_));
    ++left_;
    // Run measures its stall time from this moment; it stays 0 until a first item has left.
    lastLeftMs = t;
    r.Left = true;
    r.ExitMs = t;
    // The leaving item is the stream's oldest; a second item is its follower.
    // Without one its distance is only the planned spacing, not a measurement.
    if (sim_.SimItems->Items.size() >= 2) r.OutputMm = distPrev;
    // With the default warm-up the first item to leave sets its end and is not measured itself.
    // The time is finite from then on, so this branch runs once.
    if (defaultWarmup_ && !std::isfinite(warmupEndMs_)) {
      warmupEndMs_ = t;
      return;
    }
    // The comparison is strict: an item leaving exactly at the end of the warm-up still belongs to
    // it. An item without a follower has no output distance and is not counted either, so
    // `measured` equals the number of output values in the statistics.
    if (t > warmupEndMs_ && !std::isnan(r.OutputMm)) {
      r.Measured = true;
      ++measured;
    }
  }

  double WarmupEndMs() const { return warmupEndMs_; }
  std::uint64_t Left() const { return left_; }

  std::uint64_t measured = 0;
  double lastLeftMs = 0;

 private:
  Simulation& sim_;
  RunResult& res_;
  double warmupEndMs_;
  bool defaultWarmup_;
  std::uint64_t left_ = 0;
};

}  // namespace

// The text ends up in the JSON, the table and the sweep cells, so changing a word changes the
// output format.
const char* StopReasonName(StopReason r) {
  switch (r) {
    case StopReason::Duration: return "duration";
    case StopReason::Items: return "items";
    case StopReason::TraceEnd: return "trace-end";
    case StopReason::Stalled: return "stalled";
  }
  return "unknown";
}

// Mean, range and sample deviation of the values. For {2, 4, 6} the mean is 4, the squared
// deviations add up to 8, and 8 / 2 gives a deviation of 2. An empty list returns the default
// fields with a count of 0.
SampleStats Describe(const std::vector<double>& values) {
  SampleStats s;
  s.Count = values.size();
  if (values.empty()) return s;
  double sum = 0;
  s.Min = values.front();
  s.Max = values.front();
  for (double v : values) {
    sum += v;
    s.Min = std::min(s.Min, v);
    s.Max = std::max(s.Max, v);
  }
  s.Mean = sum / static_cast<double>(values.size());
  // Two passes: the squares of the deviations, not of the values, so a large
  // mean does not swallow a small spread.
  double sq = 0;
  for (double v : values) sq += (v - s.Mean) * (v - s.Mean);
  // Dividing by n - 1 would be 0 / 0 for a single value, so that case gives a spread of 0.
  s.Std = values.size() > 1 ? std::sqrt(sq / static_cast<double>(values.size() - 1)) : 0.0;
  return s;
}

// Interpolates linearly between the two nearest ranks; `sorted` must be ascending. For {1, 2, 3,
// 4, 10} and p = 95 the rank is 0.95 * 4 = 3.8, so the result lies 0.8 of the way from 4 to 10,
// which is 8.8.
double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return kNaN;
  const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(rank));
  // At p = 100 the lower index is already the last one, so the upper index has to stop there too.
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  const double frac = rank - static_cast<double>(lo);
  return sorted.at(lo) + (sorted.at(hi) - sorted.at(lo)) * frac;
}

ErrorStats DescribeErrors(const std::vector<double>& errors, const std::vector<double>& tolerancesMm) {
  ErrorStats e;
  // Each tolerance gets its entry before the early return, so a run without measured items still
  // fills as many sweep cells as SweepColumns names.
  for (double tol : tolerancesMm) e.Within.emplace_back(tol, kNaN);
  if (errors.empty()) return e;
  std::vector<double> abs;
  abs.reserve(errors.size());
  double sq = 0, sumAbs = 0;
  for (double v : errors) {
    sq += v * v;
    sumAbs += std::fabs(v);
    abs.push_back(std::fabs(v));
  }
  const auto n = static_cast<double>(errors.size());
  // The root mean square is taken about 0, not about the mean error, so a constant offset from the
  // target counts in full.
  e.Rms = std::sqrt(sq / n);
  e.MeanAbs = sumAbs / n;
  std::sort(abs.begin(), abs.end());
  e.P50 = Percentile(abs, 50);
  e.P95 = Percentile(abs, 95);
  e.P99 = Percentile(abs, 99);
  for (auto& [tol, share] : e.Within) {
    // upper_bound passes over values equal to the tolerance, so an error of exactly `tol` is
    // inside. With sizes {0.2, 0.5, 1.0} and a tolerance of 0.5 two of three are inside, a share
    // of 0.667. This needs `abs` sorted, as done above.
    const auto inside = std::upper_bound(abs.begin(), abs.end(), tol) - abs.begin();
    share = static_cast<double>(inside) / n;
  }
  return e;
}

// Sets up the simulation, ticks it until a stop condition holds and evaluates the records. Several
// limits may be given together; the first one reached ends the run, and within one tick the order
// of the checks in the loop decides which reason is reported.
RunResult Run(const RunOptions& opt, const SpeedSink& speeds, const ProgressFn& progress) {
  if (!opt.DurationS && !opt.Items && !opt.Trace)
    throw std::invalid_argument("a run needs a duration, an item count or a trace to end");

  Simulation sim(opt.PanelWidth, opt.PanelHeight);
  // The window's order: seed, start-up, start, then one tick per timer event.
  sim.Seed(opt.Seed);
  sim.StartUp(opt.Settings);
  // The step can be checked only after StartUp has taken the settings. Without a positive step the
  // simulated time would not advance, and neither the duration nor the stall check could end the
  // loop. The negated form refuses NaN as well.
  if (!(sim.SimTimeStep > 0)) throw std::invalid_argument("a time ratio of 0 stops the clock");

  std::size_t traceNext = 0;
  if (opt.Trace) {
    const std::vector<std::int32_t>& trace = *opt.Trace;
    // Hands out one distance per call and nullopt once the trace is used up. It captures the local
    // counter and the caller's trace by reference, so it must not be called after Run returns.
    sim.SpacingSource = [&trace, &traceNext]() -> std::optional<std::int32_t> {
      if (traceNext >= trace.size()) return std::nullopt;
      return trace.at(traceNext++);
    };
  }

  RunResult res;
  // No warm-up given becomes infinity, which the Recorder takes as its default mode.
  const double warmupMs = opt.WarmupS ? *opt.WarmupS * 1000.0 : kInf;
  Recorder rec(sim, res, warmupMs);
  // Attached before Start so that an item entering during the start gets a record too. The loop
  // below derives record indices from the number of records and would be off by one for each item
  // missed.
  sim.Observer = &rec;
  sim.Start();

  const std::size_t nRolls = sim.SimRolls->Count();
  Summary& s = res.Sum;
  s.Rolls.resize(nRolls);
  for (std::size_t i = 0; i < nRolls; ++i) {
    s.Rolls.at(i).Name = sim.SimRolls->At(i)->Name;
    // Starting from opposite infinities lets the first tick set both ends of the range.
    s.Rolls.at(i).MinSpeed = kInf;
    s.Rolls.at(i).MaxSpeed = -kInf;
  }
  std::vector<double> speedRow(nRolls);
  std::vector<std::string> names(nRolls);
  for (std::size_t i = 0; i < nRolls; ++i) names.at(i) = sim.SimRolls->At(i)->Name;
  // The correction counters run from the start; this copy is what gets subtracted at the end to
  // leave the measured span.
  cls_motion::CorrectionStats base = sim.SimMotion->Stats;

  // The clock is a sum of steps and need not land on the duration exactly.
  const double durationMs = opt.DurationS ? *opt.DurationS * 1000.0 - 1e-6 : kInf;
  // One hour of simulated time is the lower bound of the default stall limit.
  double stallMs = 3600.0 * 1000.0;
  if (opt.StallS) {
    stallMs = *opt.StallS * 1000.0;
  } else {
    // A long line at a slow speed takes its time; a stall is far beyond that.
    const cls_roll& last = *sim.SimRolls->At(nRolls - 1);
    const double lineM = (last.GetLeft() + last.GetWidth()) / sim.SimSpaceRatio;
    double slowest = kInf;
    // Rolls without a positive nominal speed are left out, as they would make the crossing time
    // below infinite or negative. If none is left, the hour stands.
    for (const cls_RollData& d : sim.SimMotion->RollData)
      if (d.NomVel > 0) slowest = std::min(slowest, d.NomVel);
    // Twenty times the time to cross the line at the slowest nominal speed, in ms. A 50 m line at
    // 10 m/min takes 5 min, so the limit is 100 min or 6,000,000 ms; for 10 m the result is 20 min
    // and the hour wins.
    if (std::isfinite(slowest)) stallMs = std::max(stallMs, 20.0 * lineM / slowest * 60000.0);
  }
  // n distances separate n + 1 items. The number serves the progress fraction only.
  const double traceItems = opt.Trace ? static_cast<double>(opt.Trace->size() + 1) : 0.0;
  double minPitch = kInf;
  std::uint64_t ticks = 0;

  // The tick comes before all checks, so even a run whose limit is already met makes one tick.
  for (;;) {
    sim.Tick();
    ++ticks;

    for (std::size_t i = 0; i < nRolls; ++i) {
      const double v = sim.SimRolls->At(i)->GetSpeed();
      RollStats& r = s.Rolls.at(i);
      r.MinSpeed = std::min(r.MinSpeed, v);
      r.MaxSpeed = std::max(r.MaxSpeed, v);
      if (v < 0) r.Backwards = true;
      speedRow.at(i) = v;
    }

    // Neighbours on the line: stream index i + 1 is the older item of the pair,
    // its entry number is entered - 2 - i.
    const auto& stream = sim.SimItems->Items;
    for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
      const double pitch = (stream[i + 1]->GetPos() - stream[i]->GetPos()) * 1000.0;
      minPitch = std::min(minPitch, pitch);
      // Example with 5 items entered and 3 still on the line: the stream holds records 4, 3 and 2,
      // newest first. For i = 0 the older one is 5 - 2 - 0 = 3, for i = 1 it is 2.
      ItemRecord& older = res.Items.at(res.Items.size() - 2 - i);
      const bool touching = pitch < kItemLengthMm;
      // Counts the moment a pair comes too close, not the ticks it stays so: 50 ticks in contact
      // are one touch, and parting and meeting again makes a second.
      if (touching && !older.Touching) ++s.Touches;
      older.Touching = touching;
    }

    // The baseline follows the counters up to the last tick not past the warm-up and then stands
    // still. If the warm-up never ends, it equals the final counters and all three differences are
    // 0.
    if (!(sim.SimTime > rec.WarmupEndMs())) base = sim.SimMotion->Stats;

    // The sink gets the last tick as well, because the stop checks come after it. The same vector
    // is refilled on every tick, so a receiver that needs older rows must copy them.
    if (speeds) speeds(sim.SimTime, speedRow, names);

    if (opt.Items && rec.measured >= *opt.Items) {
      s.Stopped = StopReason::Items;
      break;
    }
    // The end of arrivals alone is not enough: the items still on the line have to leave first to
    // get their exit time.
    if (opt.Trace && sim.ArrivalsEnded && stream.empty()) {
      s.Stopped = StopReason::TraceEnd;
      break;
    }
    if (sim.SimTime >= durationMs) {
      s.Stopped = StopReason::Duration;
      break;
    }
    // Applies only without a duration, which would end the run anyway. It keeps a run limited by
    // items or a trace from going on forever when nothing leaves the line any more.
    if (!opt.DurationS && sim.SimTime - rec.lastLeftMs > stallMs) {
      s.Stopped = StopReason::Stalled;
      break;
    }

    // Reports once in 1024 ticks. Whichever limit is nearest ends the run, so the largest of the
    // fractions is shown; for example 30 % of the time and 60 % of the items give 0.6.
    if (progress && (ticks & 1023) == 0) {
      double f = 0;
      if (opt.DurationS) f = std::max(f, sim.SimTime / (*opt.DurationS * 1000.0));
      if (opt.Items) f = std::max(f, static_cast<double>(rec.measured) / static_cast<double>(*opt.Items));
      if (opt.Trace) f = std::max(f, static_cast<double>(rec.Left()) / traceItems);
      progress(std::min(f, 1.0));
    }
  }
  // The simulation is declared before the recorder and the trace counter and so is destroyed after
  // them; clearing both hooks leaves it no way to reach them then.
  sim.Observer = nullptr;
  sim.SpacingSource = nullptr;
  if (progress) progress(1.0);

  // Statistics.
  const double endMs = sim.SimTime;
  const double warmupEndMs = rec.WarmupEndMs();
  s.SimTimeS = endMs / 1000.0;
  s.WarmupEndS = std::isfinite(warmupEndMs) ? warmupEndMs / 1000.0 : kNaN;
  // The span is 0 when the warm-up never ended or reaches to the end of the run; the throughputs
  // then become NaN instead of a division by 0.
  const double spanMs = (std::isfinite(warmupEndMs) && endMs > warmupEndMs) ? endMs - warmupEndMs : 0.0;
  s.MeasuredSpanS = spanMs / 1000.0;
  s.ItemsEntered = res.Items.size();
  s.ItemsLeft = rec.Left();
  s.ItemsOnLine = sim.SimItems->Items.size();

  const double target = sim.SimMotion->GetOutDist();
  std::vector<double> in, out, err;
  std::uint64_t enteredInSpan = 0, leftInSpan = 0;
  for (const ItemRecord& r : res.Items) {
    // Throughput counts each entry and exit inside the span, whether or not the item is measured,
    // so the outgoing count can exceed the number of output distances.
    if (r.EntryMs > warmupEndMs) ++enteredInSpan;
    if (r.Left && r.ExitMs > warmupEndMs) ++leftInSpan;
    if (!r.Measured) continue;
    if (!std::isnan(r.InputMm)) in.push_back(r.InputMm);
    out.push_back(r.OutputMm);
    err.push_back(r.OutputMm - target);
  }
  s.Input = Describe(in);
  s.Output = Describe(out);
  s.Error = DescribeErrors(err, opt.TolerancesMm);
  // Items per ms times 60000 is items per minute: 30 items in 20,000 ms give 90.
  s.ThroughputIn = spanMs > 0 ? static_cast<double>(enteredInSpan) * 60000.0 / spanMs : kNaN;
  s.ThroughputOut = spanMs > 0 ? static_cast<double>(leftInSpan) * 60000.0 / spanMs : kNaN;

  const cls_motion::CorrectionStats& now = sim.SimMotion->Stats;
  s.Corrections = now.Computed - base.Computed;
  s.SpeedLimited = now.SpeedLimited - base.SpeedLimited;
  s.AccLimited = now.AccLimited - base.AccLimited;

  for (const RollStats& r : s.Rolls) s.AnyBackwards = s.AnyBackwards || r.Backwards;
  // Still infinite if there were never two items on the line at once, hence no value.
  s.MinDistanceMm = std::isfinite(minPitch) ? minPitch : kNaN;
  return res;
}

// Used for values that are read back by other programs, while Fixed rounds for the table. Anything
// not finite gives an empty CSV field. Outside the plain range to_chars picks the shorter
// notation, so 0.00001 becomes 1e-05.
std::string Num(double v) {
  if (!std::isfinite(v)) return "";
  char buf[400];
  // Plain notation where it stays short, so that a spreadsheet and a person
  // read 10000000 rather than 1e+07; still the shortest digits that read back.
  const double a = std::fabs(v);
  const bool plain = a == 0 || (a >= 1e-4 && a < 1e15);
  const auto res = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

namespace {

// JSON has no literal for NaN or infinity.
std::string JsonNum(double v) { return std::isfinite(v) ? Num(v) : "null"; }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Reading the bytes as unsigned matters: where char is signed, bytes from 0x80 up would be
  // negative and fall under the control character test. As it is, UTF-8 text passes unchanged.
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
          // The two halves of the byte give the last two hex digits: 0x1f has 1 and 15, so the
          // escape ends in 001f.
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonStats(const SampleStats& s) {
  return "{\"count\": " + std::to_string(s.Count) + ", \"mean\": " + JsonNum(s.Mean) + ", \"std\": " + JsonNum(s.Std) +
         ", \"min\": " + JsonNum(s.Min) + ", \"max\": " + JsonNum(s.Max) + "}";
}

/// The tolerance as a column name: 1 -> "within_1mm", 0.5 -> "within_0.5mm".
std::string WithinName(double tol) { return "within_" + Num(tol) + "mm"; }

}  // namespace

// Writes a row for every item, also those from the warm-up or still on the line. An output
// distance can therefore stand beside a measured flag of 0. A missing distance makes the error NaN
// too, so both fields stay empty together.
void WriteItemsCsv(std::ostream& out, const RunResult& r, double targetMm) {
  out << "item,entry_time_s,input_distance_mm,exit_time_s,output_distance_mm,error_mm,measured\n";
  for (std::size_t i = 0; i < r.Items.size(); ++i) {
    const ItemRecord& it = r.Items[i];
    out << (i + 1) << ',' << Num(it.EntryMs / 1000.0) << ',' << Num(it.InputMm) << ','
        << (it.Left ? Num(it.ExitMs / 1000.0) : "") << ',' << Num(it.OutputMm) << ',' << Num(it.OutputMm - targetMm)
        << ',' << (it.Measured ? 1 : 0) << '\n';
  }
}

// The column titles come with the first call, since the roll names are not known earlier; later
// calls ignore the names.
void SpeedsCsv::Add(double simTimeMs, const std::vector<double>& speeds, const std::vector<std::string>& rollNames) {
  if (!header_) {
    out_ << "time_s";
    for (const std::string& n : rollNames) out_ << ',' << n << " m/min";
    out_ << '\n';
    header_ = true;
  }
  // Ticks before the due time are dropped. With an interval of 100 ms and ticks of 30 ms, a row at
  // 120 sets the due time to 200, the next row comes at 210 and makes 300 due. With an interval of
  // 0 the due time is never moved.
  if (simTimeMs < nextMs_) return;
  // The next sample is due at the next multiple of the interval, so a step that
  // does not divide it does not drift the grid.
  if (sampleMs_ > 0) nextMs_ = (std::floor(simTimeMs / sampleMs_) + 1) * sampleMs_;
  out_ << Num(simTimeMs / 1000.0);
  for (double v : speeds) out_ << ',' << Num(v);
  out_ << '\n';
}

// Keeps the lowest and highest speed of each roll per stretch of time in a bounded number of
// buckets, however long the run. When there are too many, neighbours are merged and each bucket
// may then hold twice as many ticks, so detail gets coarser but no extreme is lost.
void SpeedEnvelope::Add(double simTimeMs, const std::vector<double>& speeds) {
  if (Buckets.empty() || Buckets.back().Ticks >= TicksPerBucket) {
    Bucket b;
    b.StartMs = simTimeMs;
    b.Min = speeds;
    b.Max = speeds;
    Buckets.push_back(std::move(b));
  } else {
    Bucket& b = Buckets.back();
    for (std::size_t i = 0; i < speeds.size() && i < b.Min.size(); ++i) {
      b.Min[i] = std::min(b.Min[i], speeds[i]);
      b.Max[i] = std::max(b.Max[i], speeds[i]);
    }
  }
  // Fetched anew because push_back above may have moved the buckets in memory.
  Bucket& b = Buckets.back();
  b.EndMs = simTimeMs;
  ++b.Ticks;
  // The limit is passed just as a new bucket opens. With max_ = 2 and one tick per bucket, the
  // fifth bucket triggers the merge: three remain with 2, 2 and 1 ticks, and the last has room for
  // one more under the doubled limit.
  if (Buckets.size() <= 2 * max_) return;
  // Merge neighbours pairwise; an odd last bucket stays on its own and goes on filling.
  std::vector<Bucket> merged;
  merged.reserve(Buckets.size() / 2 + 1);
  for (std::size_t i = 0; i < Buckets.size(); i += 2) {
    Bucket m = std::move(Buckets[i]);
    if (i + 1 < Buckets.size()) {
      const Bucket& n = Buckets[i + 1];
      for (std::size_t k = 0; k < m.Min.size() && k < n.Min.size(); ++k) {
        m.Min[k] = std::min(m.Min[k], n.Min[k]);
        m.Max[k] = std::max(m.Max[k], n.Max[k]);
      }
      // The merged bucket keeps the start of the first and takes the end of the second, so the
      // buckets still follow each other in time.
      m.EndMs = n.EndMs;
      m.Ticks += n.Ticks;
    }
    merged.push_back(std::move(m));
  }
  Buckets = std::move(merged);
  // Doubled together with the merge: two full buckets of 4 ticks make one of 8, which is exactly
  // full again. Otherwise the next call would open a new bucket while the last one is still only
  // partly filled.
  TicksPerBucket *= 2;
}

// Computed figures go through JsonNum, so a missing one is null. A trace run has a null seed and a
// random run a null trace length, which tells the two apart. The measured count is that of the
// output distances, one per measured item.
void WriteJson(std::ostream& out, const RunOptions& opt, const Summary& s) {
  const SimSettings& st = opt.Settings;
  out << "{\n";
  out << "  \"settings\": {\"rolls\": " << st.NumRolls << ", \"mean_dist_mm\": " << st.MeanD
      << ", \"var_dist_mm\": " << st.VarD << ", \"in_speed_m_min\": " << st.InVel << ", \"out_dist_mm\": " << st.OutDist
      << ", \"out_speed_m_min\": " << st.OutVel << ", \"max_vel_m_min\": " << st.MaxVel
      << ", \"max_acc_m_min_s\": " << st.MaxAcc << ", \"time_ratio_ms_s\": " << st.TimeRatio
      << ", \"space_ratio_pix_m\": " << st.SpaceRatio << ", \"panel_width\": " << opt.PanelWidth
      << ", \"panel_height\": " << opt.PanelHeight << ", \"seed\": "
      << (opt.Trace ? std::string("null") : std::to_string(opt.Seed))
      << ", \"trace_distances\": " << (opt.Trace ? std::to_string(opt.Trace->size()) : std::string("null")) << "},\n";
  out << "  \"stopped\": " << JsonString(StopReasonName(s.Stopped)) << ",\n";
  out << "  \"sim_time_s\": " << JsonNum(s.SimTimeS) << ",\n";
  out << "  \"warmup_end_s\": " << JsonNum(s.WarmupEndS) << ",\n";
  out << "  \"measured_span_s\": " << JsonNum(s.MeasuredSpanS) << ",\n";
  out << "  \"items\": {\"entered\": " << s.ItemsEntered << ", \"left\": " << s.ItemsLeft
      << ", \"on_line\": " << s.ItemsOnLine << ", \"measured\": " << s.Output.Count << "},\n";
  out << "  \"input_distance_mm\": " << JsonStats(s.Input) << ",\n";
  out << "  \"output_distance_mm\": " << JsonStats(s.Output) << ",\n";
  out << "  \"output_error_mm\": {\"target\": " << st.OutDist << ", \"rms\": " << JsonNum(s.Error.Rms)
      << ", \"mean_abs\": " << JsonNum(s.Error.MeanAbs) << ", \"p50_abs\": " << JsonNum(s.Error.P50)
      << ", \"p95_abs\": " << JsonNum(s.Error.P95) << ", \"p99_abs\": " << JsonNum(s.Error.P99) << ", \"within\": [";
  for (std::size_t i = 0; i < s.Error.Within.size(); ++i)
    out << (i ? ", " : "") << "{\"tolerance_mm\": " << JsonNum(s.Error.Within[i].first)
        << ", \"share\": " << JsonNum(s.Error.Within[i].second) << "}";
  out << "]},\n";
  out << "  \"throughput_per_min\": {\"in\": " << JsonNum(s.ThroughputIn) << ", \"out\": " << JsonNum(s.ThroughputOut)
      << "},\n";
  out << "  \"corrections\": {\"computed\": " << s.Corrections << ", \"speed_limited\": " << s.SpeedLimited
      << ", \"acc_limited\": " << s.AccLimited << "},\n";
  out << "  \"rolls\": [";
  for (std::size_t i = 0; i < s.Rolls.size(); ++i) {
    const RollStats& r = s.Rolls[i];
    // The separator goes in front of each entry but the first, since JSON allows no trailing
    // comma.
    out << (i ? ",\n            " : "") << "{\"name\": " << JsonString(r.Name)
        << ", \"min_speed_m_min\": " << JsonNum(r.MinSpeed) << ", \"max_speed_m_min\": " << JsonNum(r.MaxSpeed)
        << ", \"backwards\": " << (r.Backwards ? "true" : "false") << "}";
  }
  out << "],\n";
  out << "  \"any_backwards\": " << (s.AnyBackwards ? "true" : "false") << ",\n";
  out << "  \"min_distance_mm\": " << JsonNum(s.MinDistanceMm) << ",\n";
  out << "  \"touches\": " << s.Touches << "\n";
  out << "}\n";
}

// Text for people: figures are rounded with Fixed and missing ones show as a dash. The headings
// say which parts cover the measured span and which the whole run including the warm-up.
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
  // Shares are stored from 0 to 1 and shown as per cent. The tolerance goes through Num to keep
  // its own digits, so 0.5 is not padded to 0.500.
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

// Column names for SweepValues, which must push its cells in the same order: 16 fixed ones, one
// per tolerance, then 10 more. Two tolerances give 28. The list must be the one the runs were made
// with, or the cells shift against their titles.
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

// The cells of one run, matching SweepColumns position by position; a new figure has to be added
// to both at the same place. A missing value gives an empty cell, not a shorter row.
std::vector<std::string> SweepValues(const Summary& s) {
  std::vector<std::string> v{StopReasonName(s.Stopped), Num(s.SimTimeS),  std::to_string(s.ItemsEntered),
                             std::to_string(s.ItemsLeft), std::to_string(s.Output.Count), Num(s.Input.Mean),
                             Num(s.Input.Std),           Num(s.Output.Mean), Num(s.Output.Std),
                             Num(s.Output.Min),          Num(s.Output.Max), Num(s.Error.Rms),
                             Num(s.Error.MeanAbs),       Num(s.Error.P50),  Num(s.Error.P95),
                             Num(s.Error.P99)};
  for (const auto& w : s.Error.Within) v.push_back(Num(w.second));
  // The driven rolls only: First and Last run at their planned speeds throughout.
  double lo = kNaN, hi = kNaN;
  // Writing i + 1 < size instead of i < size - 1 avoids the unsigned wrap for an empty list. With
  // two rolls or fewer the loop does nothing and both cells stay empty.
  for (std::size_t i = 1; i + 1 < s.Rolls.size(); ++i) {
    // The first driven roll has to replace the NaN outright, because std::min with NaN as its
    // first argument returns NaN.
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
  // Unlike the two speeds before it, this flag covers all rolls, the first and last included.
  v.push_back(s.AnyBackwards ? "1" : "0");
  v.push_back(Num(s.MinDistanceMm));
  v.push_back(std::to_string(s.Touches));
  return v;
}

}  // namespace batch
