// The batch program as a shell starts it: signals, standard output that
// cannot be written, and the environment of a desktop without a display.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/batch_cli.h"

// Runs the batch executable as a separate process and judges it from outside: by its wait status,
// what it wrote to its two output streams, and the names left in its folders. Start and StartExe
// spawn it with chosen streams and environment, StartLimited forks to set resource limits first,
// and Wait reaps the process and hands back the raw status that the tests decode. Cases build
// fresh scratch folders as they go, with the logs mostly kept apart from the outputs, so that a
// folder's listing shows exactly what the tool left. The inherited environment is read here, never
// changed.
extern char** environ;

using batchtest::ReadFile;
using batchtest::TempDir;

namespace {

// Handle of a started process; a pid of -1 means that none was started. It does not reap the
// process when destroyed, so Wait has to be called on it.
struct Spawned {
  pid_t pid = -1;
};

/// Starts the program with standard output on `outPath` ("" closes it) and
/// standard error on `errPath`; `env` replaces the environment when not empty.
/// The three signals start at their default action, as from a terminal.
Spawned StartExe(const std::string& exe, const std::vector<std::string>& args, const std::string& outPath,
                 const std::string& errPath, const std::vector<std::string>& env = {}) {
  // posix_spawn wants null-terminated arrays of mutable char pointers. The pointers aim into these
  // strings, so the vector is filled completely before any pointer is taken and must live until
  // the spawn call returns.
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  std::vector<char*> envp;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The file actions run in this order in the child. With standard output closed, opening the
  // error file may briefly use descriptor 1, but the descriptor is then moved to 2, so 1 is closed
  // again when the program starts.
  if (outPath.empty())
    posix_spawn_file_actions_addclose(&fa, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  // A signal ignored by the parent stays ignored across exec. If the test runner itself ignores
  // SIGHUP, say, the tool would inherit that and the signal tests would depend on how they were
  // launched.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&def, s);
  posix_spawnattr_setsigdefault(&attr, &def);
  // The signal mask is inherited as well; an empty one keeps a signal blocked in the parent from
  // staying pending in the tool for good.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // The default set and the mask take effect only when their flags are set here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  Spawned s;
  // An empty `env` selects the inherited environment, so a truly empty environment cannot be asked
  // for. The call returns an error number rather than setting errno, and the pid is not to be
  // relied on then, hence the reset to -1 below.
  const int rc = posix_spawn(&s.pid, argv[0], &fa, &attr, argv.data(), env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) s.pid = -1;
  return s;
}

// Shorthand for the built tool itself; tests that need a drawing program of their own go through
// StartExe with a copied tool.
Spawned Start(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
              const std::vector<std::string>& env = {}) {
  return StartExe(QUILLMERE_BATCH_EXE, args, outPath, errPath, env);
}

/// Starts `exe` under the given resource limits, from a forked child of this
/// process, with standard output on `outPath` and standard error on `errPath`.
Spawned StartLimited(const std::string& exe, const std::vector<std::string>& args,
                     const std::vector<std::pair<int, rlim_t>>& limits, const std::string& outPath,
                     const std::string& errPath) {
  // The argument array is built before the fork, so the child has no need to allocate memory,
  // least of all once its limits are in force.
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Spawned s;
  s.pid = ::fork();
  if (s.pid == 0) {
    // Soft and hard limit are set to the same value, so an unprivileged tool cannot raise it
    // again. Limits survive exec and hold for the log files too. The exit codes 120, 121 and 122
    // mark a failed limit, redirection and exec, apart from the statuses 0, 1 and 2 that the tests
    // expect of the tool. _exit leaves without running the exit handlers or flushing the stream
    // buffers copied from the test process.
    for (const auto& [resource, value] : limits) {
      const struct rlimit r {value, value};
      if (::setrlimit(resource, &r) != 0) ::_exit(120);
    }
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(121);
    ::execv(argv[0], argv.data());
    ::_exit(122);
  }
  return s;
}

// Reaps the process and returns the raw wait status, to be read with WIFEXITED or WIFSIGNALED
// before the code or signal is taken from it. A wait interrupted by a signal is simply repeated.
int Wait(const Spawned& s) {
  int status = 0;
  while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

/// The environment with `var` (NAME=value) in place of its namesake.
std::vector<std::string> EnvWith(const std::string& var) {
  std::vector<std::string> env{var};
  // The name keeps its "=", so that only the exact variable is dropped: "TMPDIR=/x" gives
  // "TMPDIR=", which matches "TMPDIR=/tmp" but not "TMPDIR2=/tmp".
  const std::string name = var.substr(0, var.find('=') + 1);
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(name, 0) != 0) env.emplace_back(*e);
  return env;
}

/// A copy of the tool in `dir` with a drawing program of the test's own beside
/// it: a shell script of `body`. Returns the copy's path.
std::string ToolWithDrawingProgram(const TempDir& dir, const std::string& body) {
  const std::string exe = dir.File("quillmere-batch");
  std::filesystem::copy_file(QUILLMERE_BATCH_EXE, exe);
  // The script is written as a plain file and needs the execute bit before it can be started; the
  // copy of the tool gets the same rights.
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  const std::string plot = dir.Write("quillmere-batch-plot", "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(plot, std::filesystem::perms::owner_all);
  return exe;
}

/// Whether process `pid` has ended (gone, or a zombie nobody has reaped yet).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state letter stands two characters after the parenthesis that closes the command name. The
  // name may itself hold parentheses, so the last one counts: in "42 (a) b) Z 1" it is at index 8
  // and the state at index 10.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Looks for ".tmp." anywhere in a name, in this folder only and not below it. A true result means
// that at least one output has been begun, not that all of them have.
bool HasTemporary(const TempDir& dir) {
  for (const std::string& n : dir.Entries())
    if (n.find(".tmp.") != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(BatchProgram, ASignalRemovesTheTemporaryFilesAndEndsByThatSignal) {
  struct Case {
    int sig;
    bool sweep;
  };
  // The plain run and the sweep take different output options, so SIGTERM is tried on both. The
  // durations are large so that the run is still going when the signal comes.
  const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.sweep ? " in a sweep" : ""));
    TempDir dir;
    std::vector<std::string> args{"--quiet"};
    if (c.sweep) {
      args.insert(args.end(), {"--sweep", "rolls=1:9:1", "--duration", "1e6", "--sweep-csv", dir.File("sweep.csv")});
    } else {
      args.insert(args.end(), {"--duration", "1e7", "--items-csv", dir.File("it.csv"), "--speeds-csv",
                               dir.File("sp.csv")});
#if QUILLMERE_BATCH_HAS_PLOT
      args.insert(args.end(), {"--plot", dir.File("p.png")});
#endif
    }
    // The logs get a folder of their own, since `dir` must be empty at the end.
    TempDir logs;
    const Spawned p = Start(args, logs.File("out"), logs.File("err"));
    ASSERT_GT(p.pid, 0);
    // Under way once its temporary files are there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 10 ms for up to 20 s. The assertion after the loop tells a timeout from success
    // and shows what the tool had to say.
    while (!HasTemporary(dir) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(HasTemporary(dir)) << ReadFile(logs.File("err"));
    // The first temporary file ends the polling, while a plain run has two or three outputs to
    // begin; the pause gives the others time to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(p.pid, c.sig);
    const int status = Wait(p);
    // The tool has to die of the signal itself, as a shell expects. Cleaning up and then calling
    // exit, even with a status such as 130, would fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.sig);
    // Neither temporary files nor finished outputs may remain. The streamed message is evaluated
    // only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(dir.Entries().empty()) << dir.Entries().front();
  }
}

TEST(BatchProgram, StandardOutputThatCannotBeWrittenIsStatus1) {
  struct Case {
    std::vector<std::string> args;
    bool closed;
    const char* reason;
  };
  // Plain report, JSON and sweep are each tried on a full device, and the plain report also on a
  // closed descriptor. The reasons are the system's texts for ENOSPC and EBADF.
  const Case cases[] = {
      {{"--duration", "10"}, false, "No space left on device"},
      {{"--duration", "10", "--json"}, false, "No space left on device"},
      {{"--duration", "10", "--sweep", "rolls=1:3:1"}, false, "No space left on device"},
      {{"--duration", "10"}, true, "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + (c.closed ? " closed" : ""));
    TempDir logs;
    // Every write to /dev/full fails with ENOSPC although opening it succeeds, so the error shows
    // up only when the tool writes or flushes its report.
    const int status = Wait(Start(c.args, c.closed ? "" : "/dev/full", logs.File("err")));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadFile(logs.File("err")).find(std::string("cannot write standard output: ") + c.reason),
              std::string::npos)
        << ReadFile(logs.File("err"));
  }
}

#if QUILLMERE_BATCH_HAS_PLOT
TEST(BatchProgram, ThePictureIsDrawnWhateverPlatformTheEnvironmentNames) {
  TempDir dir;
  // A desktop's setting without its display: Qt would abort on xcb. The rest
  // of the environment stays (a sanitizer's options among it).
  std::vector<std::string> env{"QT_QPA_PLATFORM=xcb"};
  for (char** e = environ; *e; ++e) {
    const std::string var(*e);
    if (var.rfind("QT_QPA_PLATFORM=", 0) != 0 && var.rfind("DISPLAY=", 0) != 0 &&
        var.rfind("WAYLAND_DISPLAY=", 0) != 0)
      env.push_back(var);
  }
  const int status = Wait(Start({"--duration", "5", "--plot", dir.File("x.png")}, dir.File("out"), dir.File("err"), env));
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir.File("err"));
  // A PNG file starts with one non-ASCII byte followed by the letters "PNG", hence the offset of
  // 1.
  EXPECT_EQ(ReadFile(dir.File("x.png")).substr(1, 3), "PNG");
}
#endif

#if QUILLMERE_BATCH_HAS_PLOT
TEST(BatchProgram, APictureIsWrittenWholeOrNotAtAll) {
  // The real drawing program, both formats: a whole picture in a folder, and
  // on a full device (reached through a link, as a full disk would be) status 1
  // with the reason and nothing left behind.
  struct Case {
    const char* name;
    bool full;
    const char* ends;  ///< what a whole picture ends with
  };
  // An SVG is whole when its root element is closed, a PNG when its IEND chunk is there with its
  // checksum. The full-device cases never look at `ends`.
  const Case cases[] = {
      {"run.svg", false, "</svg>"},
      {"run.png", false, "IEND\xAE\x42\x60\x82"},
      {"run.svg", true, ""},
      {"run.png", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.full ? " on a full device" : ""));
    TempDir dir, logs;
    const std::string picture = dir.File(c.name);
    if (c.full) {
      // The link gives the picture an ordinary name in `dir` while its bytes go to the device.
      ASSERT_EQ(::symlink("/dev/full", picture.c_str()), 0);
    }
    const int status =
        Wait(Start({"--duration", "600", "--quiet", "--plot", picture}, logs.File("out"), logs.File("err")));
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    const std::string err = ReadFile(logs.File("err"));
    if (c.full) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << err;
      EXPECT_NE(err.find("--plot: cannot write \"" + picture + "\": No space left on device"), std::string::npos) << err;
      // Only the link may be there: no temporary file beside it. lstat looks at the link itself,
      // where stat would follow it to the device and could not show that the link was left in
      // place.
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{c.name});
      struct stat st {};
      EXPECT_TRUE(::lstat(picture.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << err;
      // Trailing white space, such as a newline after "</svg>", does not count. The cast matters
      // because isspace is undefined for negative values, which PNG bytes above 127 become where
      // char is signed.
      std::string bytes = ReadFile(picture);
      while (!bytes.empty() && std::isspace(static_cast<unsigned char>(bytes.back()))) bytes.pop_back();
      const std::string ends = c.ends;
      ASSERT_GE(bytes.size(), ends.size());
      EXPECT_EQ(bytes.substr(bytes.size() - ends.size()), ends);
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{c.name});
    }
  }
}
#endif

TEST(BatchProgram, TheDrawingProgramEndsWithTheToolAndLeavesNothing) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    // Four folders keep the traces apart: `bin` holds the tool and its script, `tmp` serves as
    // TMPDIR, `out` is for the picture and `logs` for the streams. `tmp` and `out` must both end
    // up empty.
    TempDir bin, tmp, out, logs;
    // It says who it is, then hangs.
    const std::string exe =
        ToolWithDrawingProgram(bin, "echo $$ > \"" + bin.File("child.pid") + "\"\nexec sleep 30");
    const Spawned p = StartExe(exe, {"--duration", "1", "--quiet", "--plot", out.File("p.png")}, logs.File("out"),
                               logs.File("err"), EnvWith("TMPDIR=" + tmp.path.string()));
    ASSERT_GT(p.pid, 0);
    pid_t child = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The file may not exist yet, or exist and still be empty; in both cases `child` stays 0 and
    // the loop tries again.
    while (child == 0 && std::chrono::steady_clock::now() < deadline) {
      std::ifstream(bin.File("child.pid")) >> child;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(child, 0) << ReadFile(logs.File("err"));
    ::kill(p.pid, sig);
    const int status = Wait(p);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    // Checked right after the tool is reaped, with no grace period, so the tool has to end the
    // drawing program before it ends itself. A zombie counts as ended, because whoever inherits it
    // may not have reaped it yet.
    EXPECT_TRUE(Ended(child)) << "the drawing program outlived the tool";
    // Keeps a failed test from leaving the sleeper behind.
    if (!Ended(child)) ::kill(child, SIGKILL);
    EXPECT_TRUE(tmp.Entries().empty()) << tmp.Entries().front();
    EXPECT_TRUE(out.Entries().empty()) << out.Entries().front();
  }
}

TEST(BatchProgram, WhatTheDrawingProgramGivesBackIsAWholePictureOrAnError) {
  struct Case {
    const char* what;
    const char* picture;
    const char* body;  ///< the drawing program; $3 is where it draws
    const char* message;
  };
  // Each script exits with status 0, so the tool must judge the picture and not the exit status.
  // The doubled backslashes leave the escapes to the shell's printf, which turns \211 into a
  // single byte.
  const Case cases[] = {
      {"nothing drawn", "p.png", "exit 0", "drew nothing (the picture is empty)"},
      {"text for an SVG", "p.svg", "echo 'drawing failed' > \"$3\"", "are no whole SVG picture (they begin \"drawing"},
      {"a PNG cut short", "p.png", "printf '\\211PNG\\r\\n\\032\\n\\0\\0\\0\\rIHDR' > \"$3\"", "no whole PNG picture"},
      {"an SVG cut short", "p.svg", "printf '<?xml version=\"1.0\"?>\\n<svg>\\n<g>' > \"$3\"", "no whole SVG picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir bin, tmp, out, logs;
    const std::string exe = ToolWithDrawingProgram(bin, c.body);
    const int status = Wait(StartExe(exe, {"--duration", "1", "--quiet", "--plot", out.File(c.picture)},
                                     logs.File("out"), logs.File("err"), EnvWith("TMPDIR=" + tmp.path.string())));
    const std::string err = ReadFile(logs.File("err"));
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    // The message must name the drawing program by its full path, which also proves that the
    // script beside the copied tool was the one that ran.
    EXPECT_NE(err.find(std::string("--plot: the drawing program ") + bin.File("quillmere-batch-plot")),
              std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_TRUE(out.Entries().empty()) << out.Entries().front();
    EXPECT_TRUE(tmp.Entries().empty()) << tmp.Entries().front();
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro of its own, Clang through __has_feature. The test
// for the feature is nested because a compiler without __has_feature could not parse it within one
// condition.
#define QUILLMERE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_ASAN 1
#endif
#endif

TEST(BatchProgram, TheLimitsOfTheSystemAreSaidWithWhatTheToolWasDoing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  ///< OUT is the output folder
    std::vector<std::pair<int, rlim_t>> limits;
    bool addressSpace;  ///< needs an address-space limit, which AddressSanitizer cannot run under
    const char* message;
  };
  // Limits are in bytes. In the last case a thread would want a stack of 1,000,000,000 bytes
  // within an address space of 500,000,000, so creating even the first one fails.
  const Case cases[] = {
      {"a file past the file-size limit",
       {"--duration", "600", "--quiet", "--items-csv", "OUT/items.csv"},
       {{RLIMIT_FSIZE, 10000}},
       false,
       "--items-csv: cannot write \"OUT/items.csv\": File too large"},
      {"standard output past the file-size limit",
       {"--duration", "600", "--quiet", "--speeds-csv", "-"},
       {{RLIMIT_FSIZE, 10000}},
       false,
       "cannot write standard output: File too large"},
      {"out of memory",
       {"--seeds", "100000", "--jobs", "1", "--duration", "0.025", "--quiet"},
       {{RLIMIT_AS, 60000000}},
       true,
       "out of memory while running the seeds"},
      // Each thread's stack is the stack limit, which no address space left can hold.
      {"no thread can start",
       {"--seeds", "4", "--duration", "1", "--quiet"},
       {{RLIMIT_STACK, 1000000000}, {RLIMIT_AS, 500000000}},
       true,
       "cannot start a thread for the runs: Resource temporarily unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef QUILLMERE_ASAN
    if (c.addressSpace) continue;
#endif
    TempDir out, logs;
    std::vector<std::string> args = c.args;
    // The folder's path is known only now, so the placeholder is filled in on a copy:
    // "OUT/items.csv" becomes the file "items.csv" in `out`.
    for (std::string& a : args)
      if (a.rfind("OUT/", 0) == 0) a = out.File(a.substr(4));
    const int status = Wait(StartLimited(QUILLMERE_BATCH_EXE, args, c.limits, logs.File("out"), logs.File("err")));
    const std::string err = ReadFile(logs.File("err"));
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. A normal exit
    // therefore also shows that the tool got the failed write back as an error and could report
    // it.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    std::string message = c.message;
    // File("") yields the folder's path with a slash at its end, which takes the place of the four
    // characters "OUT/".
    if (message.find("OUT/") != std::string::npos) message.replace(message.find("OUT/"), 4, out.File(""));
    EXPECT_NE(err.find(message), std::string::npos) << err;
    EXPECT_TRUE(out.Entries().empty()) << out.Entries().front();
  }
}

TEST(BatchProgram, AFileAStickyFolderKeepsFromThisUserIsRefusedBeforeTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user, which only root can make here";
  // A folder open to all, as /tmp is, holding a file of root's that anyone may
  // write but only root may replace; the tool runs as nobody.
  TempDir dir, logs;
  // mkdtemp makes the folder accessible to its owner alone; this opens it to all and sets the
  // sticky bit. chmod is used for both modes because, unlike file creation, it is not cut down by
  // the umask.
  ASSERT_EQ(::chmod(dir.path.c_str(), 01777), 0);
  const std::string file = dir.Write("theirs.csv", "kept\n");
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  const std::vector<std::string> args{QUILLMERE_BATCH_EXE, "--duration", "3600", "--quiet", "--items-csv", file};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The logs are opened while the child is still root, since nobody may not create files in that
    // private folder. The open descriptors stay usable after the change of user.
    const int out = ::open(logs.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(logs.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(121);
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(120);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(122);
  }
  ASSERT_GT(pid, 0);
  const int status = Wait(Spawned{pid});
  const std::string err = ReadFile(logs.File("err"));
  ASSERT_TRUE(WIFEXITED(status)) << err;
  // Status 120 comes from the child's own setup, so it is told apart here before the tool's status
  // is judged.
  ASSERT_NE(WEXITSTATUS(status), 120) << "cannot become nobody";
  // A refusal before the run is status 2, unlike the status 1 for a write that fails during it.
  EXPECT_EQ(WEXITSTATUS(status), 2) << err;
  EXPECT_NE(err.find("--items-csv: cannot replace \"" + file + "\": the folder \"" + dir.path.string() +
                     "/\" is sticky (as /tmp is) and the file belongs to another user"),
            std::string::npos)
      << err;
  // Refused before the run: no report of a measured run, no file begun beside the one kept.
  EXPECT_EQ(ReadFile(logs.File("out")), "") << "refused only after the run";
  EXPECT_EQ(ReadFile(file), "kept\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"theirs.csv"});
}

// Traces that give lengths beside their distances, or mark places as
// missing, run through the program as a shell starts it: each item enters at
// its length (on a physical line), and the item after an empty place at the
// distances up to it together (on either line).
TEST(BatchProgram, TracesWithLengthsAndMissingPlacesRunToTheirEnd) {
  // Three distances make four items. A row's input distance is the gap to the item after it, so
  // the last row has none. In the first trace the place after 250 is empty, giving 250 + 260 =
  // 510; in the second, 250 + 200 + 260 = 710. A length belongs to the item at the far end of its
  // distance: the first item and the one after 310 have none given and take the 70 of
  // --item-length.
  const struct {
    const char* name;
    const char* text;
    std::vector<std::string> args;
    std::vector<std::string> inputs, lengths;  ///< lengths empty: no such column
    const char* emptyPlaces;
  } cases[] = {
      {"lengths and a missing place, physical line",
       "distance_mm,item_length_mm\n300,80\n250,missing\n260,95.5\n\n310\n",
       {"--item-length", "70"},
       {"300", "510", "310", ""},
       {"70", "80", "95.5", "70"},
       "\"empty_places\": 1"},
      {"missing places alone, designed line",
       "distance_mm\n300\n250,missing\n200,missing\n260\n310\n",
       {},
       {"300", "710", "310", ""},
       {},
       "\"empty_places\": 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args = {"--input-distances", dir.Write("trace.csv", c.text), "--warmup", "0", "--json",
                                     "--items-csv", dir.File("items.csv")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const int status = Wait(Start(args, dir.File("out.json"), dir.File("err")));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir.File("err"));
    std::istringstream rows(ReadFile(dir.File("items.csv")));
    const auto cellsOf = [](const std::string& line) {
      std::vector<std::string> cells;
      // getline yields no field after a final comma, so one more is added: "310," would give one
      // cell, "310,," gives "310" and an empty one.
      std::istringstream in(line + ",");
      for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
      return cells;
    };
    std::string row;
    std::getline(rows, row);
    const std::vector<std::string> header = cellsOf(row);
    const auto column = [&header](const char* name) {
      // A name that is not found gives header.size(), one past the last column; the length checks
      // below use that to mean that the column is absent.
      return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::size_t input = column("input_distance_mm"), length = column("item_length_mm");
    EXPECT_EQ(length < header.size(), !c.lengths.empty()) << row;
    std::vector<std::string> inputs, lengths;
    while (std::getline(rows, row)) {
      const std::vector<std::string> cells = cellsOf(row);
      // Also guards the indexing that follows against a short row.
      ASSERT_EQ(cells.size(), header.size()) << row;
      inputs.push_back(cells[input]);
      if (length < header.size()) lengths.push_back(cells[length]);
    }
    EXPECT_EQ(inputs, c.inputs);
    EXPECT_EQ(lengths, c.lengths);
    const std::string json = ReadFile(dir.File("out.json"));
    EXPECT_NE(json.find(c.emptyPlaces), std::string::npos) << json;
    // The run has to stop because the trace ran out, not for some other reason.
    EXPECT_NE(json.find("\"stopped\": \"trace-end\""), std::string::npos) << json;
  }
}
