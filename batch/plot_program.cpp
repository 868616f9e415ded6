#include "batch/plot_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "analysis/command_line.h"
#include "batch/output_file.h"
#include "batch/parse.h"
#include "batch/plot_data.h"

extern char** environ;

namespace batch {

namespace {

std::string Directory(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// The data file, removed when it goes out of scope.
class TempData {
 public:
  TempData() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/quillmere-plot-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("cannot make a temporary file for the picture in " + Directory(path_) + ": " +
                                         std::strerror(errno));
    ::close(fd);
    RegisterTemporary(path_.c_str());
  }
  ~TempData() {
    UnregisterTemporary(path_.c_str());
    ::unlink(path_.c_str());
  }
  TempData(const TempData&) = delete;
  TempData& operator=(const TempData&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string PlotProgramPath(const char* argv0) {
  std::string self(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  if (n > 0 && static_cast<std::size_t>(n) < self.size()) {
    self.resize(static_cast<std::size_t>(n));
  } else {
    self = argv0 ? argv0 : "";
  }
  return Directory(self) + kPlotProgram;
}

std::string RunPlotProgram(const std::string& program, const std::string& kind, const std::string& format,
                           const std::function<void(std::ostream&)>& write) {
  TempData data;
  // The program draws into a scratch file of ours; the caller writes the bytes
  // to the output like any other, so a device or a full disk is handled once.
  TempData picture;
  const std::string path = picture.Path();
  {
    std::ofstream out(data.Path(), std::ios::binary | std::ios::trunc);
    write(out);
    out.close();
    if (!out) throw std::runtime_error("cannot write the picture's data to " + data.Path());
  }
  std::vector<std::string> args{program, kind, data.Path(), path, format};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (err != 0) throw std::runtime_error("cannot run the drawing program " + program + ": " + std::strerror(err));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost the drawing program: " + std::string(std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in && !in.eof()) throw std::runtime_error("cannot read the drawn picture back from " + path);
    return bytes.str();
  }
  if (WIFSIGNALED(status))
    throw std::runtime_error("the drawing program " + program + " was stopped by signal " +
                             std::to_string(WTERMSIG(status)));
  throw std::runtime_error("the drawing program " + program + " failed (exit status " +
                           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
}

void InstallPlot(CliEnv& env, const char* argv0) {
  const std::string program = PlotProgramPath(argv0);
  env.PlotSetup = [program] {
    // Before the run, so a missing program costs no time and leaves no file.
    if (::access(program.c_str(), X_OK) != 0)
      throw UsageError(std::string(kPlotProgram) + ", which draws the pictures, is not beside " + kProgram +
                       " (looked for " + program + "); it is built when Qt Charts and Qt Svg are found and "
                       "installed beside " + kProgram + " (on Debian install qt6-charts-dev, qt6-svg-dev and "
                       "libqt6opengl6-dev, then build and install again)");
  };
  env.Plot = [program](const std::string& format, const PlotRequest& req) {
    try {
      return RunPlotProgram(program, "run", format, [&req](std::ostream& out) { WritePlotData(out, req); });
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("--plot: ") + e.what());
    }
  };
  env.ComparePlot = [program](const std::string& format, const std::vector<PlotRequest>& runs) {
    try {
      return RunPlotProgram(program, "compare", format, [&runs](std::ostream& out) { WriteComparePlotData(out, runs); });
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("--plot: ") + e.what());
    }
  };
  env.SweepPlot = [program](const std::string& format, const SweepPicture& pic) {
    try {
      return RunPlotProgram(program, "sweep", format, [&pic](std::ostream& out) { WriteSweepPictureData(out, pic); });
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("--sweep-plot: ") + e.what());
    }
  };
}

}  // namespace batch
