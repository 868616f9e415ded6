/*
 * Has a separate program draw a picture and brings the bytes back. InstallPlot puts four hooks
 * into CliEnv: PlotSetup checks the folder and the program ahead of the run, and the other three
 * go through RunPlotProgram, which writes the data file, starts the child, waits with a time limit
 * and reads the drawn file, and then through CheckPicture. Temporary files and the child are
 * registered while they exist, so that they can be cleaned up when a signal ends this program. A
 * failed drawing reaches the caller as a std::runtime_error that begins with the option's name.
 */
#include "batch/plot_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "analysis/command_line.h"
#include "batch/number_text.h"
#include "batch/output_file.h"
#include "batch/parse.h"
#include "batch/plot_data.h"

// Passed to posix_spawn, so the drawing program runs with this program's environment.
extern char** environ;

namespace batch {

namespace {

// Keeps the slash, so a file name can be appended as it is: "/usr/bin/tool" gives "/usr/bin/", and
// a bare "tool" gives "".
std::string Directory(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An empty TMPDIR counts as unset; otherwise the files would land in the root folder.
std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

std::string FolderNamed() {
  const char* dir = std::getenv("TMPDIR");
  return Quote(TemporaryFolder()) + (dir && *dir ? " (TMPDIR)" : "");
}

/// The data file, removed when it goes out of scope.
class TempData {
 public:
  TempData() {
    // mkostemp replaces the six X in place, so path_ holds the file's real name only after the
    // call. The file is made empty and its descriptor closed, because writer and reader open it by
    // name later.
    path_ = TemporaryFolder() + "/quillmere-plot-XXXXXX";
    const int fd = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd < 0)
      throw std::runtime_error("cannot make a temporary file for the picture in the folder " + FolderNamed() + ": " +
                               std::strerror(errno));
    ::close(fd);
    // Registered with a pointer into path_, which must therefore stay unchanged until the
    // destructor takes the name off again.
    RegisterTemporary(path_.c_str());
  }
  ~TempData() {
    UnregisterTemporary(path_.c_str());
    ::unlink(path_.c_str());
  }
  // A copy would remove the file while the other object still names it.
  TempData(const TempData&) = delete;
  TempData& operator=(const TempData&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

/// Blocks the ending signals while the child is started and registered, so
/// that none comes between the two and leaves the child running.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  // Puts the saved mask back instead of unblocking the four signals, so one the caller had blocked
  // stays blocked. A signal that came in the meantime is delivered here, when the child is already
  // registered.
  ~EndingSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;
  const sigset_t& Old() const { return old_; }

 private:
  sigset_t old_;
};

/// Ends the child's process group and waits for it.
void EndChild(pid_t pid) {
  ::kill(-pid, SIGKILL);
  // Collects the killed child so it does not stay behind as a zombie; a wait cut short by a signal
  // is taken up again.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

/// The child's status once it has ended, or nullopt when `limitS` passed first.
std::optional<int> WaitFor(pid_t pid, double limitS) {
  // The monotonic clock keeps the limit right when the system time is set during the drawing.
  struct timespec start {}, now {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  // Short naps at first, so a quick picture costs no wait; at most 50 ms later.
  long napNs = 1000000;
  for (;;) {
    int status = 0;
    // WNOHANG makes this return 0 while the child runs. Once it returns the pid the child is
    // collected, and must be neither waited for nor killed again.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) throw std::runtime_error("lost the drawing program: " + std::string(std::strerror(errno)));
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still adds up: from 1.9 s to 3.1 s is 2 - 0.8 = 1.2
    // s.
    const double elapsed = static_cast<double>(now.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec - start.tv_nsec);
    // Tested after waitpid, so a child that ended during the last nap counts as ended even if the
    // limit has passed.
    if (elapsed >= limitS) return std::nullopt;
    const struct timespec nap {0, napNs};
    ::nanosleep(&nap, nullptr);
    // The naps run 1, 2, 4, 8, 16, 32 and then 50 ms.
    napNs = std::min(napNs * 2, 50000000L);
  }
}

// The first 24 bytes made printable for a message; a PNG's signature shows as ".PNG....". Bytes
// from 127 up become dots whether char is signed or not.
std::string Start(const std::string& bytes) {
  std::string s;
  for (char c : bytes.substr(0, 24)) s += (c >= 32 && c < 127) ? c : '.';
  return s;
}

}  // namespace

// An exit status of 0 does not prove a complete file, so the start and the end of the bytes are
// both looked at. What lies between them is not examined.
void CheckPicture(const std::string& format, const std::string& bytes, const std::string& program) {
  const std::string who = "the drawing program " + program;
  if (bytes.empty()) throw std::runtime_error(who + " drew nothing (the picture is empty)");
  bool whole = false;
  if (format == "png") {
    // Both constants need their explicit length: kEnd starts with NUL bytes and would be an empty
    // string without it.
    static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
    // The last chunk: length 0, "IEND", its CRC.
    static const std::string kEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    // The size test comes first: with at least 8 + 12 = 20 bytes the two parts cannot overlap and
    // the subtraction below cannot wrap.
    whole = bytes.size() >= kSignature.size() + kEnd.size() && bytes.compare(0, kSignature.size(), kSignature) == 0 &&
            bytes.compare(bytes.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
  } else {
    const auto b = bytes.find_first_not_of(" \t\r\n");
    const auto e = bytes.find_last_not_of(" \t\r\n");
    // White space around the SVG is allowed, such as a newline after the closing tag. All-blank
    // bytes give an empty view, which fails the test of the start.
    const std::string_view text = b == std::string::npos ? std::string_view() : std::string_view(bytes).substr(b, e - b + 1);
    const bool starts = text.rfind("<?xml", 0) == 0 || text.rfind("<svg", 0) == 0;
    const std::string_view close = "</svg>";
    whole = starts && text.size() >= close.size() && text.substr(text.size() - close.size()) == close;
  }
  if (!whole)
    throw std::runtime_error(who + " gave " + std::to_string(bytes.size()) + " bytes that are no whole " +
                             (format == "png" ? "PNG" : "SVG") + " picture (they begin \"" + Start(bytes) + "\")");
}

void CheckTemporaryFolder() {
  const std::string dir = TemporaryFolder();
  const auto refuse = [](int err) -> void {
    throw UsageError("the picture's data goes to the temporary folder " + FolderNamed() + ", which cannot take it: " +
                     std::strerror(err) + "; set TMPDIR to a folder with room");
  };
  // Making a real file shows in one step that the folder exists and can be written to, and errno
  // gives the cause if not.
  std::string probe = dir + "/quillmere-plot-XXXXXX";
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) refuse(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  // An empty file can often be made on a full disk, so the free blocks are asked for separately.
  // If statvfs itself fails, the folder is accepted.
  struct statvfs vs {};
  if (::statvfs(dir.c_str(), &vs) == 0 && vs.f_bavail == 0) refuse(ENOSPC);
}

std::string PlotProgramPath(const char* argv0) {
  std::string self(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  // readlink cuts a long path without an error and adds no NUL. A result that fills the buffer may
  // be cut, so it is treated like a failure.
  if (n > 0 && static_cast<std::size_t>(n) < self.size()) {
    self.resize(static_cast<std::size_t>(n));
  } else {
    self = argv0 ? argv0 : "";
  }
  return Directory(self) + kPlotProgram;
}

std::string RunPlotProgram(const std::string& program, const std::string& kind, const std::string& format,
                           const std::function<void(std::ostream&)>& write, double timeLimitS) {
  // Both files are locals, so each return and each exception below removes them.
  TempData data;
  // The program draws into a scratch file of ours; the caller writes the bytes
  // to the output like any other, so a device or a full disk is handled once.
  TempData picture;
  const std::string path = picture.Path();
  {
    const int fd = ::open(data.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
      throw std::runtime_error("cannot write the picture's data to " + data.Path() + ": " + std::strerror(errno));
    FdStreamBuf buf(fd, true);
    std::ostream out(&buf);
    write(out);
    out.flush();
    // The stream swallows write errors, so the buffer is asked for them. EIO stands in when it has
    // no number, since strerror(0) would report success.
    if (!buf.Close())
      throw std::runtime_error("cannot write the picture's data to " + data.Path() + ": " +
                               std::strerror(buf.Error() ? buf.Error() : EIO));
  }
  std::vector<std::string> args{program, kind, data.Path(), path, format};
  // argv points into the strings of args, so args must not change until the spawn is done. The
  // list ends with a null pointer, as exec requires.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  {
    const EndingSignalsBlocked blocked;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so that whatever it starts ends with it.
    posix_spawnattr_setpgroup(&attr, 0);
    // Without this the child would inherit the blocked signals and could not be ended by SIGTERM
    // or Ctrl-C.
    posix_spawnattr_setsigmask(&attr, &blocked.Old());
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn returns the error number instead of setting errno, and takes the path as it is,
    // without searching PATH.
    const int err = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0) throw std::runtime_error("cannot run the drawing program " + program + ": " + std::strerror(err));
    RegisterChild(pid);
  }
  std::optional<int> ended;
  try {
    ended = WaitFor(pid, timeLimitS);
  } catch (...) {
    // Ended before it is unregistered, so a signal between the two still finds the child on
    // record.
    EndChild(pid);
    UnregisterChild(pid);
    throw;
  }
  if (!ended) {
    EndChild(pid);
    UnregisterChild(pid);
    throw std::runtime_error("the drawing program " + program + " took more than " + Num(timeLimitS) +
                             " s and was stopped");
  }
  // The child has been collected, so its number may soon belong to another process and must not
  // stay registered.
  UnregisterChild(pid);
  const int status = *ended;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A file that cannot be opened throws here; an empty one returns "" and is reported by
    // CheckPicture.
    if (!in && !in.eof()) throw std::runtime_error("cannot read the drawn picture back from " + path);
    return bytes.str();
  }
  if (WIFSIGNALED(status))
    throw std::runtime_error("the drawing program " + program + " was stopped by signal " +
                             std::to_string(WTERMSIG(status)));
  throw std::runtime_error("the drawing program " + program + " failed (exit status " +
                           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
}

namespace {

std::string Checked(const std::string& program, const std::string& format, std::string bytes) {
  CheckPicture(format, bytes, program);
  return bytes;
}

}  // namespace

// The path is worked out once and copied into each hook, so the hooks do not depend on argv0
// afterwards.
void InstallPlot(CliEnv& env, const char* argv0) {
  const std::string program = PlotProgramPath(argv0);
  env.PlotSetup = [program] {
    // Before the run, so a missing program or a folder without room costs no
    // time and leaves no file.
    CheckTemporaryFolder();
    if (::access(program.c_str(), X_OK) != 0)
      throw UsageError(std::string(kPlotProgram) + ", which draws the pictures, is not beside " + kProgram +
                       " (looked for " + program + "); it is built when Qt Charts and Qt Svg are found and "
                       "installed beside " + kProgram + " (on Debian install qt6-charts-dev, qt6-svg-dev and "
                       "libqt6opengl6-dev, then build and install again)");
  };
  env.Plot = [program](const std::string& format, const PlotRequest& req) {
    try {
      // Capturing `req` by reference is enough, because RunPlotProgram calls the writer before it
      // returns.
      return Checked(program, format, RunPlotProgram(program, "run", format, [&req](std::ostream& out) {
        WritePicture(out, PictureOf(req));
      }));
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("--plot: ") + e.what());
    }
  };
  env.ComparePlot = [program](const std::string& format, const std::vector<PlotRequest>& runs) {
    try {
      return Checked(program, format, RunPlotProgram(program, "compare", format, [&runs](std::ostream& out) {
        std::vector<RunPicture> pictures;
        for (const PlotRequest& req : runs) pictures.push_back(PictureOf(req));
        WritePicture(out, pictures);
      }));
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("--plot: ") + e.what());
    }
  };
  env.SweepPlot = [program](const std::string& format, const SweepPicture& pic) {
    try {
      return Checked(program, format, RunPlotProgram(program, "sweep", format, [&pic](std::ostream& out) { WritePicture(out, pic); }));
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("--sweep-plot: ") + e.what());
    }
  };
}

}  // namespace batch
