#include "batch/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "batch/number_text.h"
#include "batch/options.h"
#include "batch/output_file.h"
#include "batch/parse.h"
#include "batch/progress.h"
#include "batch/report_csv.h"
#include "batch/report_json.h"
#include "batch/report_table.h"
#include "batch/run.h"
#include "batch/speed_envelope.h"
#include "batch/sweep.h"
#include "batch/trace.h"

namespace batch {

namespace {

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

  ProgressBar bar(env.Err, env.ErrIsTerminal && !cli.Quiet);
  const RunResult res = Run(cli.Run, sink, [&](double f) { bar.Update(f); });
  bar.Finish();
  if (res.Sum.Stopped == StopReason::Stalled)
    env.Err << kProgram << ": warning: no item left the line for a long time; the run was stopped at "
            << Num(res.Sum.SimTimeS) << " s\n";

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

int RunGrid(const CliOptions& cli, const CliEnv& env) {
  const std::vector<RunOptions> runs = SweepGrid(cli);
  std::unique_ptr<AtomicFile> file;
  if (!cli.SweepCsv.empty()) file = std::make_unique<AtomicFile>(cli.SweepCsv, "--sweep-csv");

  unsigned jobs = cli.Jobs;
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  ProgressBar bar(env.Err, env.ErrIsTerminal && !cli.Quiet);
  const std::vector<Summary> rows = RunSweep(runs, jobs, [&](std::size_t finished) {
    bar.Update(static_cast<double>(finished) / static_cast<double>(runs.size()));
  });
  bar.Finish();

  std::ostream& out = file ? file->Stream() : env.Out;
  WriteSweepCsv(out, cli, rows);
  if (file) {
    file->Finish();
    file->Rename();
  } else {
    out.flush();
  }
  return kExitOk;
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
    if (!cli.Plot.empty() && !env.Plot)
      throw UsageError("--plot: this build of quillmere-batch has no plots: it was built without Qt Charts "
                       "(on Debian install qt6-charts-dev, qt6-svg-dev and libqt6opengl6-dev, then build again)");
    if (!cli.Plot.empty() && env.PlotSetup) env.PlotSetup();
    if (!cli.InputDistances.empty()) {
      std::ifstream in(cli.InputDistances, std::ios::binary);
      if (!in)
        throw UsageError("--input-distances: cannot read " + Quote(cli.InputDistances) + ": " + std::strerror(errno));
      cli.Run.Trace = ReadTrace(in, cli.InputDistances);
    }
    return cli.Sweeps.empty() ? RunSingle(cli, env) : RunGrid(cli, env);
  } catch (const UsageError& e) {
    env.Err << kProgram << ": " << e.what() << "\nTry '" << kProgram << " --help'.\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    env.Err << kProgram << ": " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace batch
