#include "batch/cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <thread>

#include "analysis/command_line.h"
#include "analysis/line_file.h"
#include "analysis/report_csv.h"
#include "analysis/speed_envelope.h"
#include "batch/feasibility.h"
#include "batch/find.h"
#include "batch/figures.h"
#include "batch/number_text.h"
#include "batch/options.h"
#include "batch/output_file.h"
#include "batch/parse.h"
#include "batch/progress.h"
#include "batch/report_json.h"
#include "batch/report_table.h"
#include "batch/runner.h"
#include "batch/shard.h"
#include "batch/sweep.h"
#include "batch/trace.h"
#include "text/version.h"

namespace batch {

namespace {

unsigned Jobs(const CliOptions& cli) {
  return cli.Jobs != 0 ? cli.Jobs : std::max(1u, std::thread::hardware_concurrency());
}

/// What a user should know about a finished run besides its figures.
void Warn(const CliOptions& cli, const Summary& s, const std::string& which, const CliEnv& env) {
  if (s.Stopped == StopReason::Stalled && s.NothingMeasurable)
    env.Err << kProgram << ": warning: " << which << "for " << Num(s.StallS)
            << " s every item left the line before the next one entered, so none could be measured; the run was "
               "stopped at "
            << Num(s.SimTimeS) << " s\n";
  else if (s.Stopped == StopReason::Stalled)
    env.Err << kProgram << ": warning: " << which << "no item left the line for a long time; the run was stopped at "
            << Num(s.SimTimeS) << " s\n";
  if (s.Overtakes > 0) {
    env.Err << kProgram << ": warning: " << which << "an item was passed by the one behind it "
            << (s.Overtakes == 1 ? std::string("once") : std::to_string(s.Overtakes) + " times")
            << " (the line model lets items pass through each other); ";
    if (s.MeasuredPassed > 0)
      env.Err << "the summary gives the figures with and without the " << s.MeasuredPassed
              << (s.MeasuredPassed == 1 ? " measured item" : " measured items") << " concerned\n";
    else
      env.Err << "none of the items concerned was measured\n";
  }
  if (!cli.Run.WarmupS && std::isnan(s.WarmupEndS))
    env.Err << kProgram << ": warning: " << which << "the run ended before the line had settled (the default warm-up "
            << "waits for " << kWarmupLineFulls << " line-fulls of items to leave), so nothing was measured; "
            << "run longer or give --warmup\n";
  else if (cli.Run.WarmupS && !(s.SimTimeS > *cli.Run.WarmupS))
    // A trace or --items can end a run before a warm-up that no bound refused.
    env.Err << kProgram << ": warning: " << which << "the run ended at " << Num(s.SimTimeS)
            << " s, before the --warmup of " << Num(*cli.Run.WarmupS) << " s was over, so nothing was measured\n";
  else if (!(s.Stopped == StopReason::Stalled && s.NothingMeasurable)) {
    // Any other run that measured nothing would give only empty figures without a word.
    const std::string why = NothingMeasuredReason(cli.Run, s);
    if (!why.empty()) env.Err << kProgram << ": warning: " << which << why << "\n";
  }
}

/// The outputs of one command, resolved and checked before anything runs.
struct Outputs {
  std::vector<OutputTarget> Targets;
  const OutputTarget* Find(const std::string& option) const {
    for (const OutputTarget& t : Targets)
      if (t.Option == option) return &t;
    return nullptr;
  }
  bool AnyOnStdout() const {
    for (const OutputTarget& t : Targets)
      if (t.How == OutputTarget::Kind::Stdout) return true;
    return false;
  }
};

/// Standard output redirected into a file the command reads (`>> trace.txt`)
/// would write into its own input, as an output named so would.
void CheckStdoutIsNoInput(const CliOptions& cli, const CliEnv& env) {
  if (!cli.InputDistances.empty() && cli.InputDistances != "-" && IsStdoutFile(env.OutFd, cli.InputDistances))
    throw UsageError("standard output is " + Quote(cli.InputDistances) +
                     ", the trace given to --input-distances; it would be overwritten");
  if (cli.InputDistances == "-" && IsStdoutFile(env.OutFd, "/dev/stdin"))
    throw UsageError("standard output is the file standard input reads the trace from; it would be overwritten");
  if (cli.SweepCsv.empty())
    for (const std::string& path : cli.Merge)
      if (IsStdoutFile(env.OutFd, path))
        throw UsageError("--merge: standard output is " + Quote(path) + ", one of the files it joins");
}

Outputs ResolveOutputs(const CliOptions& cli, const CliEnv& env) {
  Outputs o;
  const std::pair<const char*, const std::string*> named[] = {
      {"--items-csv", &cli.ItemsCsv}, {"--speeds-csv", &cli.SpeedsCsv}, {"--plot", &cli.Plot},
      {"--sweep-csv", &cli.SweepCsv}, {"--sweep-plot", &cli.SweepPlot}, {"--save-line", &cli.SaveLine}};
  for (const auto& [option, path] : named)
    if (!path->empty()) o.Targets.push_back(ResolveOutput(*path, option, env.OutFd));
  // Found now, not at the rename after the run.
  for (const OutputTarget& t : o.Targets) {
    const std::string warning = CheckReplaceable(t, cli.Force);
    if (!warning.empty()) env.Err << kProgram << ": warning: " << warning << "\n";
  }
  for (std::size_t a = 0; a < o.Targets.size(); ++a)
    for (std::size_t b = a + 1; b < o.Targets.size(); ++b)
      if (SameFile(o.Targets[a], o.Targets[b]))
        throw UsageError(o.Targets[b].Option + ": " + Quote(o.Targets[b].Path) + " is the same file as " +
                         o.Targets[a].Option + " " + Quote(o.Targets[a].Path));
  // A trace from standard input is the file behind it.
  const std::string trace = cli.InputDistances == "-" ? "/dev/stdin" : cli.InputDistances;
  if (!trace.empty())
    for (const OutputTarget& t : o.Targets)
      if (IsFile(t, trace))
        throw UsageError(t.Option + ": " + Quote(t.Path) + " is the trace given to --input-distances; it would be "
                         "overwritten");
  CheckStdoutIsNoInput(cli, env);
  return o;
}

std::unique_ptr<OutputFile> Open(const Outputs& outs, const char* option, const CliEnv& env) {
  const OutputTarget* t = outs.Find(option);
  return t ? std::make_unique<OutputFile>(*t, env.Out) : nullptr;
}

/// What the report picture takes from a run as it goes: every stride-th item
/// record, the stride doubling whenever more than kPlotItems are kept, so a
/// month's run draws from a bounded set, and the speeds' envelope; on a
/// physical line the drives' accelerations' too, by the drive meter.
struct PictureFeed {
  static constexpr std::size_t kPlotItems = 200000;
  SpeedEnvelope Speeds;
  SpeedEnvelope Accelerations;
  std::optional<DriveMeter> Drives;
  std::vector<ItemRecord> Items;
  std::uint64_t Stride = 1;
  std::vector<double> given, asked, acc;
  std::vector<std::uint8_t> slipping, sliding;
  /// A row of the speeds sink: on a physical line the drives' speeds given,
  /// then asked, then under a grip whether each roll slipped, then whether an
  /// item slid on it (the speeds file's columns).
  void AddSpeeds(double t, const std::vector<double>& v, const std::vector<std::string>& names,
                 const std::optional<LineDescription>& line) {
    if (!line) {
      Speeds.Add(t, v);
      return;
    }
    const std::size_t n = line->Rolls() + 2;
    if (v.size() < 2 * n || names.size() < n) return;
    given.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
    asked.assign(v.begin() + static_cast<std::ptrdiff_t>(n), v.begin() + static_cast<std::ptrdiff_t>(2 * n));
    const std::size_t flags = (v.size() - 2 * n) / 2;
    slipping.clear();
    sliding.clear();
    for (std::size_t i = 0; i < flags; ++i) {
      slipping.push_back(v[2 * n + i] != 0);
      sliding.push_back(v[2 * n + flags + i] != 0);
    }
    Speeds.Add(t, given);
    if (!Drives) Drives.emplace(*line, std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n)));
    Drives->Row(given, asked, slipping, sliding);
    Drives->Accelerations(acc);
    Accelerations.Add(t, acc);
  }
  void Add(std::uint64_t number, const ItemRecord& r) {
    if ((number - 1) % Stride != 0) return;
    Items.push_back(r);
    if (Items.size() > kPlotItems) {
      std::size_t k = 0;
      for (std::size_t i = 0; i < Items.size(); i += 2) Items[k++] = Items[i];
      Items.resize(k);
      Stride *= 2;
    }
  }
};

int RunSingle(const CliOptions& cli, const CliEnv& env, const Outputs& outs) {
  const std::unique_ptr<OutputFile> itemsFile = Open(outs, "--items-csv", env);
  const std::unique_ptr<OutputFile> speedsFile = Open(outs, "--speeds-csv", env);
  const std::unique_ptr<OutputFile> plotFile = Open(outs, "--plot", env);
  // A result file on standard output takes it; the summary goes to standard error.
  std::ostream& summaryOut = outs.AnyOnStdout() ? env.Err : env.Out;

  std::optional<SpeedsCsv> speedsCsv;
  if (speedsFile) speedsCsv.emplace(speedsFile->Stream(), cli.SampleMs);
  PictureFeed picture;
  SpeedSink sink;
  std::uint64_t ticks = 0;
  if (speedsCsv || plotFile)
    sink = [&](double t, const std::vector<double>& v, const std::vector<std::string>& names) {
      if (speedsCsv) {
        speedsCsv->Add(t, v, names);
        // A full disk ends the run at once rather than after the whole of it.
        if ((++ticks & 4095) == 0 && !speedsFile->Stream()) speedsFile->Finish();
      }
      if (plotFile) picture.AddSpeeds(t, v, names, cli.Run.Line);
    };

  const double target = cli.Run.Settings.OutDist;
  ItemSink itemSink;
  ItemsCsvColumns columns;
  columns.LengthMm = cli.Run.Line.has_value();
  columns.LeftInContact = cli.Run.Line.has_value();
  columns.Flights = cli.Run.Flights.Set();
  if (itemsFile) WriteItemsCsvHeader(itemsFile->Stream(), columns);
  if (itemsFile || plotFile)
    itemSink = [&](std::uint64_t number, const ItemRecord& r) {
      if (itemsFile) {
        WriteItemsCsvRow(itemsFile->Stream(), number, r, target, columns);
        if ((number & 1023) == 0 && !itemsFile->Stream()) itemsFile->Finish();
      }
      if (plotFile) picture.Add(number, r);
    };

  ProgressBar bar(env.Err, cli.Quiet ? 0 : env.ErrColumns);
  // cli.Run keeps no records (KeepItems is off): the CSV and the picture take
  // them from the sink as the items leave.
  RunResult res = Run(cli.Run, sink, [&](double f) { bar.Update(f); }, itemSink);
  bar.Finish();
  const Summary& sum = res.Sum;
  Warn(cli, sum, "", env);

  if (plotFile) {
    res.Items = std::move(picture.Items);
    const std::string bytes = env.Plot(PlotFormat(cli.Plot), PlotRequest{cli.Run, res, picture.Speeds, picture.Stride, &picture.Accelerations});
    plotFile->Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  for (OutputFile* f : {itemsFile.get(), speedsFile.get(), plotFile.get()})
    if (f) f->Finish();
  for (OutputFile* f : {itemsFile.get(), speedsFile.get(), plotFile.get()})
    if (f) f->Commit();

  if (cli.Json)
    WriteJson(summaryOut, cli.Run, sum);
  else
    WriteTable(summaryOut, cli.Run, sum);
  summaryOut.flush();
  return kExitOk;
}

/// The same settings over several seeds, in parallel; the report shows the spread.
int RunSeeds(const CliOptions& cli, const CliEnv& env) {
  const std::vector<RunOptions> runs = SeedRuns(cli.Run, cli.Seeds);
  ProgressBar bar(env.Err, cli.Quiet ? 0 : env.ErrColumns);
  const std::vector<RunOutcome> outcomes = RunAll(runs, Jobs(cli), [&](std::size_t finished) {
    bar.Update(static_cast<double>(finished) / static_cast<double>(runs.size()));
  });
  bar.Finish();
  std::vector<Summary> perSeed;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (!outcomes[i].Error.empty())
      throw std::runtime_error("seed " + std::to_string(runs[i].Seed) + ": " + outcomes[i].Error);
    Warn(cli, outcomes[i].Sum, "seed " + std::to_string(runs[i].Seed) + ": ", env);
    perSeed.push_back(outcomes[i].Sum);
  }
  if (cli.Json)
    WriteJson(env.Out, cli.Run, perSeed);
  else
    WriteTable(env.Out, cli.Run, perSeed);
  env.Out.flush();
  return kExitOk;
}

/// The listed correctors over the same seeds, every run in parallel; the
/// reports give each one's figures over the seeds and the paired differences.
int RunCompareSeeds(const CliOptions& cli, const CliEnv& env) {
  std::vector<RunOptions> correctors, runs;
  for (CorrectorKind k : cli.Compare) {
    correctors.push_back(cli.Run);
    correctors.back().Settings.Corrector = k;
    for (RunOptions& o : SeedRuns(correctors.back(), cli.Seeds)) runs.push_back(std::move(o));
  }
  ProgressBar bar(env.Err, cli.Quiet ? 0 : env.ErrColumns);
  const std::vector<RunOutcome> outcomes = RunAll(runs, Jobs(cli), [&](std::size_t finished) {
    bar.Update(static_cast<double>(finished) / static_cast<double>(runs.size()));
  });
  bar.Finish();
  std::vector<std::vector<Summary>> perSeed(correctors.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const std::string which =
        std::string(CorrectorName(runs[i].Settings.Corrector)) + ", seed " + std::to_string(runs[i].Seed) + ": ";
    if (!outcomes[i].Error.empty()) throw std::runtime_error(which + outcomes[i].Error);
    Warn(cli, outcomes[i].Sum, which, env);
    perSeed[i / cli.Seeds].push_back(outcomes[i].Sum);
  }
  if (cli.Json)
    WriteCompareJson(env.Out, correctors, perSeed);
  else
    WriteCompareTable(env.Out, correctors, perSeed);
  env.Out.flush();
  return kExitOk;
}

/// The listed correctors on the identical input (the same seed or trace), in
/// parallel; the reports put them side by side, and --plot draws them one
/// below the other in one picture.
int RunCompare(const CliOptions& cli, const CliEnv& env, const Outputs& outs) {
  if (cli.Seeds > 1) return RunCompareSeeds(cli, env);
  std::vector<RunOptions> runs;
  for (CorrectorKind k : cli.Compare) {
    runs.push_back(cli.Run);
    runs.back().Settings.Corrector = k;
  }
  const auto which = [&runs](std::size_t i) { return std::string(CorrectorName(runs[i].Settings.Corrector)) + ": "; };
  const std::unique_ptr<OutputFile> plotFile = Open(outs, "--plot", env);
  ProgressBar bar(env.Err, cli.Quiet ? 0 : env.ErrColumns);
  std::vector<Summary> sums;
  std::vector<RunResult> results;
  std::vector<PictureFeed> feeds(plotFile ? runs.size() : 0);
  if (plotFile) {
    // The picture takes each run's speeds and items as they go: the runs one
    // after the other, on this thread.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      PictureFeed& feed = feeds[i];
      const double share = 1.0 / static_cast<double>(runs.size());
      try {
        results.push_back(Run(
            runs[i],
            [&feed, &line = runs[i].Line](double t, const std::vector<double>& v, const std::vector<std::string>& names) {
              feed.AddSpeeds(t, v, names, line);
            },
            [&](double f) { bar.Update((static_cast<double>(i) + f) * share); },
            [&feed](std::uint64_t number, const ItemRecord& r) { feed.Add(number, r); }));
      } catch (const std::exception& e) {
        throw std::runtime_error(which(i) + e.what());
      }
      results.back().Items = std::move(feed.Items);
      sums.push_back(results.back().Sum);
    }
  } else {
    const std::vector<RunOutcome> outcomes = RunAll(runs, Jobs(cli), [&](std::size_t finished) {
      bar.Update(static_cast<double>(finished) / static_cast<double>(runs.size()));
    });
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (!outcomes[i].Error.empty()) throw std::runtime_error(which(i) + outcomes[i].Error);
      sums.push_back(outcomes[i].Sum);
    }
  }
  bar.Finish();
  for (std::size_t i = 0; i < sums.size(); ++i) Warn(cli, sums[i], which(i), env);

  if (plotFile) {
    std::vector<PlotRequest> pictures;
    for (std::size_t i = 0; i < runs.size(); ++i)
      pictures.push_back(PlotRequest{runs[i], results[i], feeds[i].Speeds, feeds[i].Stride, &feeds[i].Accelerations});
    const std::string bytes = env.ComparePlot(PlotFormat(cli.Plot), pictures);
    plotFile->Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    plotFile->Finish();
    plotFile->Commit();
  }
  // A picture on standard output takes it; the summary goes to standard error.
  std::ostream& summaryOut = outs.AnyOnStdout() ? env.Err : env.Out;
  if (cli.Json)
    WriteCompareJson(summaryOut, runs, sums);
  else
    WriteCompareTable(summaryOut, runs, sums);
  summaryOut.flush();
  return kExitOk;
}

/// The figure the sweep picture shows: the one asked for, the target's, or
/// the share within the first tolerance.
std::string Metric(const CliOptions& cli) {
  if (!cli.SweepMetric.empty()) return cli.SweepMetric;
  if (cli.Goal) return cli.Goal->Figure;
  return WithinName(cli.Run.TolerancesMm.empty() ? 1.0 : cli.Run.TolerancesMm.front());
}

/// A unit as a title writes it, from the end of a column's name.
std::pair<std::string, std::string> SplitUnit(const std::string& name) {
  static const std::pair<const char*, const char*> kUnits[] = {
      {"_m_min_s", "m/min per s"}, {"_m_min", "m/min"}, {"_per_min", "per min"}, {"_share", "%"},
      {"_mm", "mm"},               {"_ms", "ms"},       {"_px", "px"},           {"_s", "s"}, {"_m", "m"}};
  for (const auto& [suffix, unit] : kUnits) {
    const std::string_view sv = suffix;
    if (name.size() > sv.size() && name.compare(name.size() - sv.size(), sv.size(), sv) == 0)
      return {name.substr(0, name.size() - sv.size()), unit};
  }
  return {name, ""};
}

std::string Words(std::string stem) {
  for (char& ch : stem)
    if (ch == '_') ch = ' ';
  if (!stem.empty() && stem[0] >= 'a' && stem[0] <= 'z') stem[0] = static_cast<char>(stem[0] - 'a' + 'A');
  return stem;
}

/// A figure's name in words, without its unit: "within_1_mm_share" is the share within ±1 mm.
std::string FigureWords(const std::string& name) {
  auto [stem, unit] = SplitUnit(name);
  std::string prefix;
  for (const char* p : {"pitch_", "unpassed_"})
    if (stem.rfind(p, 0) == 0) {
      prefix = std::string(p) == "pitch_" ? "pitch " : "unpassed items' ";
      stem = stem.substr(std::string_view(p).size());
    }
  std::string words;
  if (stem.rfind("within_", 0) == 0 && unit == "%") {
    std::string tol = stem.substr(7);
    if (tol.size() > 3 && tol.compare(tol.size() - 3, 3, "_mm") == 0) tol.resize(tol.size() - 3);
    for (char& ch : tol)
      if (ch == '_') ch = '.';
    words = "share of items within \u00b1" + tol + " mm";
  } else if (stem == "err_rms") {
    words = "RMS output error";
  } else if (stem == "err_mean_abs") {
    words = "mean absolute output error";
  } else if (stem.rfind("err_p", 0) == 0) {
    words = "output error, " + stem.substr(5) + "th percentile of its size";
  } else {
    words = Words(stem);
    words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  }
  return Words(prefix + words);
}

/// A swept setting in words with its unit, as an axis title.
std::string SettingTitle(const IntSetting& s) {
  std::string t = s.Field ? Words(s.Field->Help) : Words(SplitUnit(s.Column).first);
  if (*s.Unit) t += std::string(" (") + s.Unit + ")";
  return t;
}

SweepPicture Picture(const CliOptions& cli, const std::vector<SweepRow>& rows) {
  SweepPicture pic;
  pic.Metric = Metric(cli);
  pic.Seeds = cli.Seeds;
  {
    const std::string unit = SplitUnit(pic.Metric).second;
    pic.MetricTitle = FigureWords(pic.Metric);
    if (cli.Seeds > 1) pic.MetricTitle += ", mean over " + std::to_string(cli.Seeds) + " seeds";
    if (!unit.empty()) pic.MetricTitle += " (" + unit + ")";
  }
  if (cli.SweepTarget) {
    pic.Target = *cli.SweepTarget;
    pic.TargetAtLeast = cli.SweepTargetAtLeast.value_or(SplitUnit(pic.Metric).second == "%");
  } else if (cli.Goal && cli.Goal->Figure == pic.Metric) {
    // The target the rows are marked against, drawn as the rows judge it.
    pic.Target = cli.Goal->Value;
    pic.TargetAtLeast = cli.Goal->AtLeast;
  }
  for (std::size_t i = 0; i < cli.Sweeps.size(); ++i)
    if (cli.Sweeps[i].Name == cli.SweepSeries) pic.Series = static_cast<std::uint32_t>(i);
  for (const SweepAxis& a : cli.Sweeps) {
    pic.AxisTitles.push_back(SettingTitle(*FindSetting(a.Name)));
    pic.Axes.emplace_back(FindSetting(a.Name)->Column);
    std::vector<double> v;
    for (std::int64_t x : a.Values()) v.push_back(static_cast<double>(x));
    pic.AxisValues.push_back(std::move(v));
  }
  const bool seeds = cli.Seeds > 1;
  for (const SweepRow& r : rows) {
    pic.Value.push_back(SweepValue(cli, r, seeds ? "mean_" + pic.Metric : pic.Metric));
    pic.Low.push_back(seeds ? SweepValue(cli, r, "ci95_low_" + pic.Metric) : std::nan(""));
    pic.High.push_back(seeds ? SweepValue(cli, r, "ci95_high_" + pic.Metric) : std::nan(""));
  }
  // The caption names what stayed fixed.
  std::string fixed;
  for (const IntSetting& s : IntSettings()) {
    bool swept = false;
    for (const SweepAxis& a : cli.Sweeps) swept = swept || a.Name == s.Name;
    if (swept || (std::string_view(s.Name) == "seed" && seeds) || !s.Named(cli.Run)) continue;
    fixed += (fixed.empty() ? "" : ", ") + std::string(s.Name) + " " + s.Text(s.Get(cli.Run));
  }
  if (seeds)
    fixed += ", seeds " + std::to_string(cli.Run.Seed) + " to " + std::to_string(cli.Run.Seed + cli.Seeds - 1);
  if (cli.Run.DurationS) fixed += ", " + Num(*cli.Run.DurationS) + " s";
  pic.Subtitle = fixed;
  return pic;
}

/// The frontier of a search as a sweep's line picture: the answer over the
/// first --for setting, one line per value of the second.
SweepPicture FrontierPicture(const CliOptions& cli, const std::vector<FindRow>& rows) {
  const FindSearch& f = *cli.Find;
  const IntSetting& searched = *FindSetting(f.Axis.Name);
  SweepPicture pic;
  pic.Metric = searched.Column;
  pic.Seeds = 1;  // the answers carry no interval of their own; the bound chose them
  std::string title = SettingTitle(searched);
  if (title.size() > 1 && !std::isupper(static_cast<unsigned char>(title[1])))
    title[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[0])));
  pic.MetricTitle = std::string(f.Largest ? "Largest " : "Smallest ") + title + " meeting the target";
  for (const SweepAxis& a : cli.For) {
    pic.Axes.emplace_back(FindSetting(a.Name)->Column);
    pic.AxisTitles.push_back(SettingTitle(*FindSetting(a.Name)));
    std::vector<double> v;
    for (std::int64_t x : a.Values()) v.push_back(static_cast<double>(x));
    pic.AxisValues.push_back(std::move(v));
  }
  if (cli.For.size() == 2) pic.Series = 1;
  // The whole range searched, so that the answers stand where they lie in it.
  pic.SpanLow = static_cast<double>(f.Axis.From);
  pic.SpanHigh = static_cast<double>(f.Axis.To);
  for (const FindRow& r : rows) {
    pic.Value.push_back(r.Answer ? static_cast<double>(*r.Answer) : std::nan(""));
    pic.Low.push_back(std::nan(""));
    pic.High.push_back(std::nan(""));
  }
  const std::string unit = *searched.Unit ? std::string(" ") + searched.Unit : "";
  pic.MissingText = "no value from " + std::to_string(f.Axis.From) + " to " + std::to_string(f.Axis.To) + unit +
                    " meets the target, or the search has no answer there (the table gives the best reached, or why)";
  pic.Note = "each point: the " + std::string(f.Largest ? "largest" : "smallest") + " value, to " +
             std::to_string(f.Axis.Step) + unit + ", at which " + TargetBoundName(cli) +
             (cli.Seeds > 1 ? " over " + std::to_string(cli.Seeds) + " seeds" : "") + " is " +
             (cli.Goal->AtLeast ? "at least " : "at most ") + Num(cli.Goal->Value);
  // The caption names what stayed fixed, as a sweep's does.
  std::string fixed;
  for (const IntSetting& s : IntSettings()) {
    bool varied = s.Name == f.Axis.Name;
    for (const SweepAxis& a : cli.For) varied = varied || a.Name == s.Name;
    if (varied || (std::string_view(s.Name) == "seed" && cli.Seeds > 1) || !s.Named(cli.Run)) continue;
    fixed += (fixed.empty() ? "" : ", ") + std::string(s.Name) + " " + s.Text(s.Get(cli.Run));
  }
  if (cli.Seeds > 1)
    fixed += ", seeds " + std::to_string(cli.Run.Seed) + " to " + std::to_string(cli.Run.Seed + cli.Seeds - 1);
  if (cli.Run.DurationS) fixed += ", " + Num(*cli.Run.DurationS) + " s";
  pic.Subtitle = fixed;
  return pic;
}

/// The smallest or largest value that meets the target, per --for combination.
int RunFindCommand(const CliOptions& cli, const CliEnv& env, const Outputs& outs) {
  const std::unique_ptr<OutputFile> plotFile = Open(outs, "--plot", env);
  ProgressBar bar(env.Err, cli.Quiet ? 0 : env.ErrColumns);
  const std::vector<FindRow> rows = RunFind(cli, Jobs(cli), [&](double f) { bar.Update(f); });
  bar.Finish();
  if (plotFile) {
    const std::string picture = env.SweepPlot(PlotFormat(cli.Plot), FrontierPicture(cli, rows));
    plotFile->Stream().write(picture.data(), static_cast<std::streamsize>(picture.size()));
    plotFile->Finish();
    plotFile->Commit();
  }
  // A picture on standard output takes it; the answers go to standard error.
  std::ostream& out = outs.AnyOnStdout() ? env.Err : env.Out;
  if (cli.Json)
    WriteFindJson(out, cli, rows);
  else
    WriteFindTable(out, cli, rows);
  out.flush();
  std::size_t skipped = 0, incomplete = 0;
  std::string first, firstGap;
  for (const FindRow& r : rows) {
    if (!r.Point.SkipReason.empty() && skipped++ == 0) first = r.Point.SkipReason;
    if (!r.Gap.empty() && incomplete++ == 0) firstGap = r.Gap;
  }
  if (incomplete > 0)
    env.Err << kProgram << ": " << incomplete << " of " << rows.size()
            << " combinations of --for have no answer, since a value the search ran gave no figure (their rows "
               "say which), the first: "
            << firstGap << "\n";
  if (skipped > 0)
    env.Err << kProgram << ": " << skipped << " of " << rows.size()
            << " combinations of --for were not searched (their rows say why), the first: " << first << "\n";
  return skipped == 0 && incomplete == 0 ? kExitOk : kExitSkipped;
}

/// A figure in a table cell: a share as a percentage to 0.01 %, anything else to four digits.
std::string CellText(const SweepPicture& pic, double v) {
  if (!std::isfinite(v)) return "no figure";
  char buf[32];
  if (SplitUnit(pic.Metric).second == "%") {
    // More decimals where two would write a share short of 100 % as 100.00.
    for (int d = 2; d < 6; ++d) {
      std::snprintf(buf, sizeof buf, "%.*f", d, v * 100);
      if (v >= 1 || std::strtod(buf, nullptr) < 100) break;
    }
  } else
    std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

/// What a sweep drawn without a file for its rows tells the terminal: the
/// figure drawn per combination, the first setting down and the second across,
/// instead of the whole rows.
void WriteSweepGlance(std::ostream& out, const SweepPicture& pic) {
  const bool share = SplitUnit(pic.Metric).second == "%";
  out << (pic.Seeds > 1 ? "mean " : "") << pic.Metric << (share ? " in %" : "");
  if (!std::isnan(pic.Target))
    out << "; * meets the target " << (pic.TargetAtLeast ? ">= " : "<= ") << CellText(pic, pic.Target)
        << (pic.Seeds > 1 ? " by its 95 % bound" : "");
  out << "; every figure of every combination: --sweep-csv FILE\n";
  const std::vector<double>& down = pic.AxisValues[0];
  const std::vector<double> one = {NAN};
  const std::vector<double>& across = pic.Axes.size() > 1 ? pic.AxisValues[1] : one;
  std::vector<std::vector<std::string>> table;
  std::vector<std::string> head = {pic.Axes.size() > 1 ? pic.Axes[0] + " \\ " + pic.Axes[1] : pic.Axes[0]};
  for (double a : across) head.push_back(std::isnan(a) ? pic.Metric : Num(a));
  table.push_back(head);
  for (std::size_t r = 0; r < down.size(); ++r) {
    std::vector<std::string> line = {Num(down[r])};
    for (std::size_t c = 0; c < across.size(); ++c) {
      const std::size_t i = r * across.size() + c;
      const std::optional<bool> meets = MeetsTarget(pic, i);
      line.push_back(CellText(pic, pic.Value[i]) + (meets && *meets ? "*" : meets ? " " : ""));
    }
    table.push_back(line);
  }
  std::vector<std::size_t> width(head.size(), 0);
  for (const auto& line : table)
    for (std::size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], line[c].size());
  for (const auto& line : table) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      if (c == 0)
        out << line[c] << std::string(width[c] - line[c].size(), ' ');
      else
        out << "  " << std::string(width[c] - line[c].size(), ' ') << line[c];
    }
    out << "\n";
  }
}

int RunSweepCommand(const CliOptions& cli, const CliEnv& env, const Outputs& outs) {
  const std::unique_ptr<OutputFile> file = Open(outs, "--sweep-csv", env);
  const std::unique_ptr<OutputFile> plotFile = Open(outs, "--sweep-plot", env);

  ProgressBar bar(env.Err, cli.Quiet ? 0 : env.ErrColumns);
  const std::vector<SweepRow> rows = RunGrid(cli, Jobs(cli), [&](double f) { bar.Update(f); });
  bar.Finish();

  std::ostream& out = file ? file->Stream() : env.Out;
  // Drawn without a file for the rows, the sweep shows its figure at a glance; the rows would flood the terminal.
  const bool glance = plotFile && !file;
  if (!glance) WriteSweepCsv(out, cli, rows);
  if (plotFile) {
    const SweepPicture pic = Picture(cli, rows);
    const std::string picture = env.SweepPlot(PlotFormat(cli.SweepPlot), pic);
    plotFile->Stream().write(picture.data(), static_cast<std::streamsize>(picture.size()));
    if (glance && !outs.AnyOnStdout()) WriteSweepGlance(out, pic);
  }
  for (OutputFile* f : {file.get(), plotFile.get()})
    if (f) f->Finish();
  for (OutputFile* f : {file.get(), plotFile.get()})
    if (f) f->Commit();
  if (!file) out.flush();

  // Rows that ran but measured nothing keep their counts, so they only warn.
  std::size_t unmeasured = 0;
  std::string firstUnmeasured;
  for (const SweepRow& r : rows)
    if (!r.Unmeasured().empty() && unmeasured++ == 0) firstUnmeasured = r.Unmeasured();
  if (unmeasured > 0)
    env.Err << kProgram << ": warning: " << unmeasured << " of " << rows.size()
            << " combinations measured nothing (their rows say why), the first: " << firstUnmeasured << "\n";
  std::size_t skipped = 0;
  std::string first;
  for (const SweepRow& r : rows)
    if (!r.Reason().empty() && skipped++ == 0) first = r.Reason();
  if (skipped == 0) return kExitOk;
  env.Err << kProgram << ": " << skipped << " of " << rows.size()
          << " combinations have no figures (their rows say why), the first: " << first << "\n";
  return kExitSkipped;
}

std::string ReadWhole(const std::string& path, std::uint64_t maxBytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw UsageError("--merge: " + Quote(path) + " is a folder, not a file");
    // Checked before opening: a FIFO would block the open, a device may never end.
    if (!S_ISREG(st.st_mode)) throw UsageError("--merge: " + Quote(path) + " is not a regular file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("--merge: cannot read " + Quote(path) + ": " + std::strerror(errno));
  const std::string tooLarge =
      "--merge: " + Quote(path) + " is larger than " + std::to_string(maxBytes) + " bytes, too large for a shard";
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) throw UsageError(tooLarge);
  // Read with the cap too, as the file may grow after the check.
  std::string text;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (text.size() > maxBytes) throw UsageError(tooLarge);
  }
  if (in.bad()) throw UsageError("--merge: cannot read " + Quote(path));
  return text;
}

/// Whether any row of a sweep file has no figures (skipped or failed).
bool AnyWithoutFigures(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::size_t column = 0, c = 0;
  std::stringstream header(line);
  std::string name;
  bool found = false;
  while (std::getline(header, name, ',')) {
    if (name == "status") {
      column = c;
      found = true;
      break;
    }
    ++c;
  }
  if (!found) return false;
  // The columns up to the status hold numbers only, so no field there is quoted.
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string field;
    for (std::size_t k = 0; k <= column; ++k) std::getline(row, field, ',');
    if (field != "ok" && field != "unmeasured") return true;
  }
  return false;
}

int RunMerge(const CliOptions& cli, const CliEnv& env) {
  CheckStdoutIsNoInput(cli, env);
  std::vector<ShardFile> files;
  for (const std::string& path : cli.Merge) files.push_back({path, ReadWhole(path, env.MergeMaxBytes)});
  std::ostringstream merged;
  try {
    MergeShards(files, merged);
  } catch (const MergeError& e) {
    throw UsageError(std::string("--merge: ") + e.what());
  }
  if (!cli.SweepCsv.empty()) {
    // Checked like any output: not a folder, not one of the shards it joins.
    const OutputTarget target = ResolveOutput(cli.SweepCsv, "--sweep-csv", env.OutFd);
    const std::string warning = CheckReplaceable(target, cli.Force);
    if (!warning.empty()) env.Err << kProgram << ": warning: " << warning << "\n";
    for (const std::string& path : cli.Merge)
      if (IsFile(target, path))
        throw UsageError("--sweep-csv: " + Quote(cli.SweepCsv) + " is one of the files given to --merge");
    OutputFile file(target, env.Out);
    file.Stream() << merged.str();
    file.Finish();
    file.Commit();
  } else {
    env.Out << merged.str();
    env.Out.flush();
  }
  return AnyWithoutFigures(merged.str()) ? kExitSkipped : kExitOk;
}

/// Standard output goes last: its errors (a full disk, a closed descriptor)
/// show only when it is flushed and closed.
int CheckStdout(const CliEnv& env, int status) {
  env.Out.flush();
  int err = 0;
  bool ok = static_cast<bool>(env.Out);
  if (auto* fd = dynamic_cast<FdStreamBuf*>(env.Out.rdbuf())) {
    ok = fd->Close() && ok;
    err = fd->Error();
  }
  if (ok) return status;
  env.Err << kProgram << ": cannot write standard output" << (err ? std::string(": ") + std::strerror(err) : "")
          << "\n";
  return status == kExitOk ? kExitFailure : status;
}

}  // namespace

int Main(const std::vector<std::string>& args, const CliEnv& env) {
  int status = kExitOk;
  // What the tool is at, for a failure that would not say it (out of memory).
  std::string doing = "reading the options";
  try {
    CliOptions cli = ParseArgs(args);
    CheckParsed(cli);
    if (cli.Help) {
      env.Out << UsageText();
      return CheckStdout(env, kExitOk);
    }
    if (cli.Show != Shown::Run) {
      env.Out << (cli.Show == Shown::Version  ? command::VersionText(kProgram)
                  : cli.Show == Shown::Manual ? ManualText()
                                              : CompletionText());
      return CheckStdout(env, kExitOk);
    }
    if (!cli.Merge.empty()) {
      doing = "merging the parts";
      return CheckStdout(env, RunMerge(cli, env));
    }
    const bool plot = !cli.Plot.empty() || !cli.SweepPlot.empty();
    const bool canPlot = cli.Find            ? static_cast<bool>(env.SweepPlot)
                         : cli.Compare.empty() ? static_cast<bool>(env.Plot)
                                               : static_cast<bool>(env.ComparePlot);
    if ((!cli.Plot.empty() && !canPlot) || (!cli.SweepPlot.empty() && !env.SweepPlot))
      throw UsageError(std::string(cli.Plot.empty() ? "--sweep-plot" : "--plot") +
                       ": this build of quillmere-batch has no plots: it was built without Qt Charts "
                       "(on Debian install qt6-charts-dev, qt6-svg-dev and libqt6opengl6-dev, then build again)");
    if (!cli.InputDistances.empty() && cli.InputDistances != "-") {
      struct stat st {};
      if (::stat(cli.InputDistances.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw UsageError("--input-distances: " + Quote(cli.InputDistances) + " is a folder, not a file");
    }
    // Every output is looked at before the run, so a name that cannot work
    // fails now and not after an hour of simulation.
    doing = "looking at the outputs";
    const Outputs outs = ResolveOutputs(cli, env);
    if (plot && env.PlotSetup) env.PlotSetup();
    const auto takeTrace = [&cli](std::istream& in, const std::string& name) {
      TraceMarks marks;
      cli.Run.Trace = ReadTrace(in, name, marks);
      const auto given = std::find_if(marks.LengthsMm.begin(), marks.LengthsMm.end(),
                                      [](double mm) { return !std::isnan(mm); });
      if (given != marks.LengthsMm.end() && !cli.Run.Line)
        throw UsageError("--input-distances: " + name + " gives item lengths (the first beside distance " +
                         std::to_string(given - marks.LengthsMm.begin() + 1) +
                         "), which only a physical line's items have; give --line or a line option such as "
                         "--item-length");
      for (double mm : marks.LengthsMm)
        if (cli.Run.Flights.Set() && mm > cli.Run.Flights.PitchMm)
          throw UsageError("--flight-pitch: " + Num(cli.Run.Flights.PitchMm) + " mm is shorter than an item of " +
                           name + ", " + Num(mm) + " mm: two items cannot lie a flight apart");
      cli.Run.TraceLengthsMm = std::move(marks.LengthsMm);
      cli.Run.TraceEmpty = std::move(marks.Empty);
    };
    if (cli.InputDistances == "-") {
      // "-" is standard input here, as it is standard output for the outputs.
      doing = "reading the trace from standard input";
      takeTrace(env.In ? *env.In : std::cin, "standard input");
    } else if (!cli.InputDistances.empty()) {
      std::ifstream in(cli.InputDistances, std::ios::binary);
      if (!in)
        throw UsageError("--input-distances: cannot read " + Quote(cli.InputDistances) + ": " + std::strerror(errno));
      doing = "reading the trace " + Quote(cli.InputDistances);
      takeTrace(in, cli.InputDistances);
    }
    if (!cli.SaveLine.empty() && cli.LineInForce) {
      doing = "writing the line to " + Quote(cli.SaveLine);
      OutputFile file(*outs.Find("--save-line"), env.Out);
      file.Stream() << LineToJson(*cli.LineInForce);
      file.Finish();
      file.Commit();
    }
    // Settings that cannot reach the target are said before the run, once.
    if (cli.Sweeps.empty() && !cli.Find)
      for (const std::string& w : AssessRun(cli.Run).Warnings)
        env.Err << kProgram << ": warning: " << w << "\n";
    if (cli.Find) {
      doing = "searching";
      status = RunFindCommand(cli, env, outs);
    } else if (!cli.Sweeps.empty()) {
      doing = "running the sweep";
      status = RunSweepCommand(cli, env, outs);
    } else if (!cli.Compare.empty()) {
      doing = "running the correctors compared";
      status = RunCompare(cli, env, outs);
    } else if (cli.Seeds > 1) {
      doing = "running the seeds";
      status = RunSeeds(cli, env);
    } else {
      doing = "running the simulation and writing its results";
      status = RunSingle(cli, env, outs);
    }
  } catch (const UsageError& e) {
    env.Err << kProgram << ": " << e.what() << "\nTry '" << kProgram << " --help'.\n";
    status = kExitUsage;
  } catch (const std::bad_alloc&) {
    env.Err << kProgram << ": out of memory while " << doing << "\n";
    status = kExitFailure;
  } catch (const std::exception& e) {
    env.Err << kProgram << ": " << e.what() << "\n";
    status = kExitFailure;
  }
  return CheckStdout(env, status);
}

}  // namespace batch
