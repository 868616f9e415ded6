#include "batch/cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "batch/feasibility.h"
#include "batch/figures.h"
#include "batch/number_text.h"
#include "batch/options.h"
#include "batch/output_file.h"
#include "batch/parse.h"
#include "batch/progress.h"
#include "batch/report_csv.h"
#include "batch/report_json.h"
#include "batch/report_table.h"
#include "batch/run.h"
#include "batch/shard.h"
#include "batch/speed_envelope.h"
#include "batch/sweep.h"
#include "batch/trace.h"

namespace batch {

namespace {

unsigned Jobs(const CliOptions& cli) {
  return cli.Jobs != 0 ? cli.Jobs : std::max(1u, std::thread::hardware_concurrency());
}

/// What a user should know about a finished run besides its figures.
void Warn(const CliOptions& cli, const Summary& s, const std::string& which, const CliEnv& env) {
  if (s.Stopped == StopReason::Stalled)
    env.Err << kProgram << ": warning: " << which << "no item left the line for a long time; the run was stopped at "
            << Num(s.SimTimeS) << " s\n";
  if (!cli.Run.WarmupS && std::isnan(s.WarmupEndS))
    env.Err << kProgram << ": warning: " << which << "the run ended before the line had settled (the default warm-up "
            << "waits for " << kWarmupLineFulls << " line-fulls of items to leave), so nothing was measured; "
            << "run longer or give --warmup\n";
}

int RunSingle(const CliOptions& cli, const CliEnv& env) {
  std::unique_ptr<AtomicFile> itemsFile, speedsFile, plotFile;
  if (!cli.ItemsCsv.empty()) itemsFile = std::make_unique<AtomicFile>(cli.ItemsCsv, "--items-csv");
  if (!cli.SpeedsCsv.empty()) speedsFile = std::make_unique<AtomicFile>(cli.SpeedsCsv, "--speeds-csv");
  if (!cli.Plot.empty()) {
    plotFile = std::make_unique<AtomicFile>(cli.Plot, "--plot");
    plotFile->CloseStream();
  }

  std::optional<SpeedsCsv> speedsCsv;
  if (speedsFile) speedsCsv.emplace(speedsFile->Stream(), cli.SampleMs);
  SpeedEnvelope envelope;
  SpeedSink sink;
  if (speedsCsv || plotFile)
    sink = [&](double t, const std::vector<double>& v, const std::vector<std::string>& names) {
      if (speedsCsv) speedsCsv->Add(t, v, names);
      if (plotFile) envelope.Add(t, v);
    };

  ProgressBar bar(env.Err, cli.Quiet ? 0 : env.ErrColumns);
  const RunResult res = Run(cli.Run, sink, [&](double f) { bar.Update(f); });
  bar.Finish();
  Warn(cli, res.Sum, "", env);

  if (itemsFile) WriteItemsCsv(itemsFile->Stream(), res, cli.Run.Settings.OutDist);
  if (plotFile) env.Plot(plotFile->TempPath(), PlotFormat(cli.Plot), PlotRequest{cli.Run, res, envelope});
  for (AtomicFile* f : {itemsFile.get(), speedsFile.get(), plotFile.get()})
    if (f) f->Finish();
  for (AtomicFile* f : {itemsFile.get(), speedsFile.get(), plotFile.get()})
    if (f) f->Rename();

  if (cli.Json)
    WriteJson(env.Out, cli.Run, res.Sum);
  else
    WriteTable(env.Out, cli.Run, res.Sum);
  env.Out.flush();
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

/// The listed correctors on the identical input (the same seed or trace), in
/// parallel; the reports put them side by side.
int RunCompare(const CliOptions& cli, const CliEnv& env) {
  std::vector<RunOptions> runs;
  for (CorrectorKind k : cli.Compare) {
    runs.push_back(cli.Run);
    runs.back().Settings.Corrector = k;
  }
  ProgressBar bar(env.Err, cli.Quiet ? 0 : env.ErrColumns);
  const std::vector<RunOutcome> outcomes = RunAll(runs, Jobs(cli), [&](std::size_t finished) {
    bar.Update(static_cast<double>(finished) / static_cast<double>(runs.size()));
  });
  bar.Finish();
  std::vector<Summary> sums;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const std::string which = std::string(CorrectorName(runs[i].Settings.Corrector)) + ": ";
    if (!outcomes[i].Error.empty()) throw std::runtime_error(which + outcomes[i].Error);
    Warn(cli, outcomes[i].Sum, which, env);
    sums.push_back(outcomes[i].Sum);
  }
  if (cli.Json)
    WriteCompareJson(env.Out, runs, sums);
  else
    WriteCompareTable(env.Out, runs, sums);
  env.Out.flush();
  return kExitOk;
}

/// The figure the sweep picture shows: the one asked for, or the share within
/// the first tolerance.
std::string Metric(const CliOptions& cli) {
  if (!cli.SweepMetric.empty()) return cli.SweepMetric;
  return WithinName(cli.Run.TolerancesMm.empty() ? 1.0 : cli.Run.TolerancesMm.front());
}

SweepPicture Picture(const CliOptions& cli, const std::vector<SweepRow>& rows) {
  SweepPicture pic;
  pic.Metric = Metric(cli);
  pic.Seeds = cli.Seeds;
  for (const SweepAxis& a : cli.Sweeps) {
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
    if (swept || (std::string_view(s.Name) == "seed" && seeds)) continue;
    fixed += (fixed.empty() ? "" : ", ") + std::string(s.Name) + " " + s.Text(s.Get(cli.Run));
  }
  if (seeds)
    fixed += ", seeds " + std::to_string(cli.Run.Seed) + " to " + std::to_string(cli.Run.Seed + cli.Seeds - 1);
  if (cli.Run.DurationS) fixed += ", " + Num(*cli.Run.DurationS) + " s";
  pic.Subtitle = fixed;
  return pic;
}

int RunSweepCommand(const CliOptions& cli, const CliEnv& env) {
  std::unique_ptr<AtomicFile> file, plotFile;
  if (!cli.SweepCsv.empty()) file = std::make_unique<AtomicFile>(cli.SweepCsv, "--sweep-csv");
  if (!cli.SweepPlot.empty()) {
    plotFile = std::make_unique<AtomicFile>(cli.SweepPlot, "--sweep-plot");
    plotFile->CloseStream();
  }

  ProgressBar bar(env.Err, cli.Quiet ? 0 : env.ErrColumns);
  const std::vector<SweepRow> rows = RunGrid(cli, Jobs(cli), [&](double f) { bar.Update(f); });
  bar.Finish();

  std::ostream& out = file ? file->Stream() : env.Out;
  WriteSweepCsv(out, cli, rows);
  if (plotFile) env.SweepPlot(plotFile->TempPath(), PlotFormat(cli.SweepPlot), Picture(cli, rows));
  for (AtomicFile* f : {file.get(), plotFile.get()})
    if (f) f->Finish();
  for (AtomicFile* f : {file.get(), plotFile.get()})
    if (f) f->Rename();
  if (!file) out.flush();

  std::size_t skipped = 0;
  std::string first;
  for (const SweepRow& r : rows)
    if (!r.Reason().empty() && skipped++ == 0) first = r.Reason();
  if (skipped == 0) return kExitOk;
  env.Err << kProgram << ": " << skipped << " of " << rows.size()
          << " combinations have no figures (their rows say why), the first: " << first << "\n";
  return kExitSkipped;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("--merge: cannot read " + Quote(path) + ": " + std::strerror(errno));
  std::stringstream s;
  s << in.rdbuf();
  if (in.bad()) throw UsageError("--merge: cannot read " + Quote(path));
  return s.str();
}

/// Whether any row of a sweep file has a status other than ok.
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
    if (field != "ok") return true;
  }
  return false;
}

int RunMerge(const CliOptions& cli, const CliEnv& env) {
  std::vector<ShardFile> files;
  for (const std::string& path : cli.Merge) files.push_back({path, ReadWhole(path)});
  std::ostringstream merged;
  try {
    MergeShards(files, merged);
  } catch (const MergeError& e) {
    throw UsageError(std::string("--merge: ") + e.what());
  }
  if (!cli.SweepCsv.empty()) {
    AtomicFile file(cli.SweepCsv, "--sweep-csv");
    file.Stream() << merged.str();
    file.Finish();
    file.Rename();
  } else {
    env.Out << merged.str();
    env.Out.flush();
  }
  return AnyWithoutFigures(merged.str()) ? kExitSkipped : kExitOk;
}

}  // namespace

int Main(const std::vector<std::string>& args, const CliEnv& env) {
  try {
    CliOptions cli = ParseArgs(args);
    if (cli.Help) {
      env.Out << UsageText();
      env.Out.flush();
      return kExitOk;
    }
    if (!cli.Merge.empty()) return RunMerge(cli, env);
    const bool plot = !cli.Plot.empty() || !cli.SweepPlot.empty();
    if ((!cli.Plot.empty() && !env.Plot) || (!cli.SweepPlot.empty() && !env.SweepPlot))
      throw UsageError(std::string(cli.Plot.empty() ? "--sweep-plot" : "--plot") +
                       ": this build of quillmere-batch has no plots: it was built without Qt Charts "
                       "(on Debian install qt6-charts-dev, qt6-svg-dev and libqt6opengl6-dev, then build again)");
    if (plot && env.PlotSetup) env.PlotSetup();
    if (!cli.InputDistances.empty()) {
      std::ifstream in(cli.InputDistances, std::ios::binary);
      if (!in)
        throw UsageError("--input-distances: cannot read " + Quote(cli.InputDistances) + ": " + std::strerror(errno));
      cli.Run.Trace = ReadTrace(in, cli.InputDistances);
    }
    // Settings that cannot reach the target are said before the run, once.
    if (cli.Sweeps.empty())
      for (const std::string& w : Assess(cli.Run.Settings).Warnings) env.Err << kProgram << ": warning: " << w << "\n";
    if (!cli.Sweeps.empty()) return RunSweepCommand(cli, env);
    if (!cli.Compare.empty()) return RunCompare(cli, env);
    return cli.Seeds > 1 ? RunSeeds(cli, env) : RunSingle(cli, env);
  } catch (const UsageError& e) {
    env.Err << kProgram << ": " << e.what() << "\nTry '" << kProgram << " --help'.\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    env.Err << kProgram << ": " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace batch
