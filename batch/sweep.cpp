#include "batch/sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "batch/parse.h"
#include "batch/report_csv.h"

namespace batch {

std::vector<RunOptions> SweepGrid(const CliOptions& cli) {
  std::vector<std::vector<std::int64_t>> values;
  std::size_t total = 1;
  for (const SweepAxis& a : cli.Sweeps) {
    values.push_back(a.Values());
    total *= values.back().size();
    if (total > 100000) throw UsageError("--sweep: more than 100000 combinations");
  }
  std::vector<RunOptions> runs;
  runs.reserve(total);
  std::vector<std::size_t> idx(values.size(), 0);
  for (std::size_t k = 0; k < total; ++k) {
    RunOptions o = cli.Run;
    std::string how;
    for (std::size_t a = 0; a < values.size(); ++a) {
      const std::int64_t v = values[a].at(idx[a]);
      FindSetting(cli.Sweeps[a].Name)->Set(o, v);
      how += (how.empty() ? " in the sweep at " : ", ") + cli.Sweeps[a].Name + "=" + std::to_string(v);
    }
    CheckRun(o, how);
    runs.push_back(std::move(o));
    // The last axis varies fastest.
    for (std::size_t a = values.size(); a-- > 0;) {
      if (++idx[a] < values[a].size()) break;
      idx[a] = 0;
    }
  }
  return runs;
}

std::vector<Summary> RunSweep(const std::vector<RunOptions>& runs, unsigned jobs,
                              const std::function<void(std::size_t finished)>& done) {
  std::vector<Summary> results(runs.size());
  std::vector<std::string> errors(runs.size());
  std::atomic<std::size_t> next{0}, finished{0};
  auto worker = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= runs.size()) return;
      // Each slot is written by exactly one thread and read after the joins.
      try {
        results[i] = Run(runs[i]).Sum;
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
      finished.fetch_add(1);
    }
  };
  const unsigned n = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(runs.size())));
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (unsigned t = 0; t < n; ++t) threads.emplace_back(worker);
  if (done) {
    while (finished.load() < runs.size()) {
      done(finished.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done(runs.size());
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < errors.size(); ++i)
    if (!errors[i].empty()) throw std::runtime_error("combination " + std::to_string(i + 1) + ": " + errors[i]);
  return results;
}

void WriteSweepCsv(std::ostream& out, const CliOptions& cli, const std::vector<Summary>& rows) {
  std::vector<std::string> header;
  for (const SweepAxis& a : cli.Sweeps) header.push_back(a.Name);
  for (const std::string& col : SweepColumns(cli.Run.TolerancesMm)) header.push_back(col);
  WriteCsvRow(out, header);
  std::vector<std::vector<std::int64_t>> values;
  for (const SweepAxis& a : cli.Sweeps) values.push_back(a.Values());
  std::vector<std::size_t> idx(values.size(), 0);
  for (const Summary& s : rows) {
    std::vector<std::string> fields;
    for (std::size_t a = 0; a < values.size(); ++a) fields.push_back(std::to_string(values[a].at(idx[a])));
    for (std::string& v : SweepValues(s)) fields.push_back(std::move(v));
    WriteCsvRow(out, fields);
    for (std::size_t a = values.size(); a-- > 0;) {
      if (++idx[a] < values[a].size()) break;
      idx[a] = 0;
    }
  }
}

}  // namespace batch
