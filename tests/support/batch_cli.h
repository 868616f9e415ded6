#pragma once
/// Running batch::Main in the test process: a scratch folder, the program's
/// streams captured, and file helpers.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/cli.h"

namespace batchtest {

namespace fs = std::filesystem;

/// A scratch folder, removed with everything in it.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quillmere-batch-test-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return (path / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return File(name);
  }
  /// The names in the folder, sorted; hidden temporary files included.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct CliRun {
  int status = -1;
  std::string out, err;
};

/// batch::Main with standard output and error captured.
inline CliRun RunCli(const std::vector<std::string>& args, batch::PlotFn plot = {},
                     batch::SweepPlotFn sweepPlot = {}) {
  std::ostringstream out, err;
  batch::CliEnv env{out, err, 0, std::move(plot), {}, std::move(sweepPlot), -1};
  CliRun r;
  r.status = batch::Main(args, env);
  r.out = out.str();
  r.err = err.str();
  return r;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// The fields of one line of a CSV file the tool writes (no quoting: it writes none).
inline std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
    out.push_back(line.substr(from, comma - from));
  out.push_back(line.substr(from));
  return out;
}

}  // namespace batchtest
