// Nothing lost, nothing silent: where the outputs go and what happens when
// they cannot, when a run can measure nothing, and the messages for input that
// is almost right.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/stats.h"
#include "batch/cli.h"
#include "batch/output_file.h"
#include "batch/parse.h"
#include "batch/plot_program.h"
#include "batch/runner.h"
#include "tests/support/batch_cli.h"

using batchtest::CliRun;
using batchtest::ReadFile;
using batchtest::RunCli;
using batchtest::TempDir;

namespace fs = std::filesystem;

namespace {

// Compared byte for byte with the start of what --items-csv writes, so a renamed or reordered
// column fails here first. It carries no line end: tests add "\n" where the header must stand
// alone, or "\n1," where the row of item 1 must follow it directly.
const std::string kItemsHeader = "item,entry_time_s,input_distance_mm,exit_time_s,output_distance_mm,error_mm,measured";

// Searching backwards from position 0 can match only at the very start, so a long text is not
// scanned for later occurrences.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Follows links, so it describes the file a name leads to. A name that cannot be looked up gives
// 0, which fails the S_ISCHR and S_ISFIFO tests instead of passing for some file type. The type
// bits are included; callers that want permissions mask with 07777.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Uses lstat so that the name itself is examined. A tool that replaced a link by a regular file
// would go unnoticed through ModeOf, which sees only the far end.
bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

/// batch::Main with standard output on a descriptor, as the program has it.
CliRun RunOnFd(const std::vector<std::string>& args, int fd) {
  // Output goes straight to the descriptor, so the returned CliRun has its status and standard
  // error filled in but its `out` left empty; callers read the far end themselves. The descriptor
  // is closed by the time this returns, which the pipe test relies on to see end of file.
  batch::FdStreamBuf buf(fd, true);
  std::ostream out(&buf);
  std::ostringstream err;
  // The last field tells Main which descriptor lies behind `out`. That is what lets it notice an
  // output or input that is the same file as standard output; a run into a plain string stream
  // passes -1 here.
  batch::CliEnv env{out, err, 0, {}, {}, {}, fd};
  CliRun r;
  r.status = batch::Main(args, env);
  r.err = err.str();
  return r;
}

/// A picture that is only bytes: the writing is what is under test.
std::string FakePicture(const std::string&, const batch::PlotRequest&) { return std::string(200000, 'x'); }

}  // namespace

// --- Outputs ---------------------------------------------------------------------------

TEST(BatchOutputs, EveryKindOfNameEndsWrittenOrRefusedBeforeTheRun) {
  // Each row brings its own fixture, expected status, message and after-check, so a new kind of
  // output name needs only a new row. Status 2 means refused before the run, 1 means the writing
  // failed, 0 means written.
  struct Case {
    const char* what;
    /// Makes the fixture in `dir` and returns the arguments after --duration 2.
    std::function<std::vector<std::string>(const TempDir& dir)> setUp;
    int status;
    const char* message;  ///< in standard error; "" for none
    std::function<void(const TempDir& dir, const CliRun& r)> check;
  };
  const Case cases[] = {
      {"a device node stays a device",
       [](const TempDir& d) -> std::vector<std::string> {
         // Character device 1:3 is the null device on Linux. Making a node needs privilege, and an
         // empty argument list is how a set-up reports that it could not be done.
         if (::mknod(d.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return {};
         return {"--items-csv", d.File("null")};
       },
       0, "",
       [](const TempDir& d, const CliRun&) { EXPECT_TRUE(S_ISCHR(ModeOf(d.File("null")))); }},
      {"a symbolic link is written through and stays a link",
       [](const TempDir& d) -> std::vector<std::string> {
         d.Write("target.csv", "old");
         // The link's target is relative, so it is resolved from the link's own folder and not
         // from the working folder. An output that took "target.csv" as it stands would land
         // somewhere else.
         fs::create_symlink("target.csv", d.File("link.csv"));
         return {"--items-csv", d.File("link.csv")};
       },
       0, "",
       [](const TempDir& d, const CliRun&) {
         EXPECT_TRUE(IsLink(d.File("link.csv")));
         EXPECT_TRUE(StartsWith(ReadFile(d.File("target.csv")), kItemsHeader));
         // Exactly these two names may remain: a third would be a temporary file left behind.
         EXPECT_EQ(d.Entries(), (std::vector<std::string>{"link.csv", "target.csv"}));
       }},
      {"a link to a file still to be made makes it",
       [](const TempDir& d) -> std::vector<std::string> {
         // The link dangles at this point, so following it finds no file, yet the output has to be
         // created at the far end with the link kept.
         fs::create_symlink("new.csv", d.File("link.csv"));
         return {"--items-csv", d.File("link.csv")};
       },
       0, "",
       [](const TempDir& d, const CliRun&) {
         EXPECT_TRUE(IsLink(d.File("link.csv")));
         EXPECT_TRUE(StartsWith(ReadFile(d.File("new.csv")), kItemsHeader));
       }},
      {"- is standard output and the summary moves to standard error",
       [](const TempDir&) -> std::vector<std::string> { return {"--items-csv", "-"}; }, 0, "",
       [](const TempDir& d, const CliRun& r) {
         // The header must be the first bytes of standard output. Anything printed ahead of it,
         // such as the settings table, would spoil the CSV for a program reading the pipe.
         EXPECT_TRUE(StartsWith(r.out, kItemsHeader + "\n")) << r.out.substr(0, 200);
         EXPECT_EQ(r.out.find("Settings"), std::string::npos);
         EXPECT_NE(r.err.find("Settings"), std::string::npos);
         EXPECT_TRUE(d.Entries().empty());
       }},
      {"two spellings of one file",
       [](const TempDir& d) -> std::vector<std::string> {
         // Neither file exists yet, so there are no inodes to compare; the two spellings can be
         // matched only by working out the path each one leads to.
         return {"--items-csv", d.File("a.csv"), "--speeds-csv", (d.path / "." / "a.csv").string()};
       },
       2, "is the same file as --items-csv", [](const TempDir& d, const CliRun&) { EXPECT_TRUE(d.Entries().empty()); }},
      {"the same existing file through a link",
       [](const TempDir& d) -> std::vector<std::string> {
         d.Write("a.csv", "mine");
         // Here the names differ even after tidying, and only following the link shows that they
         // are one file. That "mine" survives shows the refusal came before either output was
         // opened for truncation.
         fs::create_symlink("a.csv", d.File("b.csv"));
         return {"--items-csv", d.File("a.csv"), "--speeds-csv", d.File("b.csv")};
       },
       2, "is the same file as", [](const TempDir& d, const CliRun&) { EXPECT_EQ(ReadFile(d.File("a.csv")), "mine"); }},
      {"an output over the trace",
       [](const TempDir& d) -> std::vector<std::string> {
         d.Write("trace.txt", "300\n300\n");
         // The trace is an input, so writing the items over it would destroy what the run was
         // reading. The "." in the path makes sure the comparison is not one of plain strings.
         return {"--input-distances", d.File("trace.txt"), "--items-csv", (d.path / "." / "trace.txt").string()};
       },
       2, "is the trace given to --input-distances",
       [](const TempDir& d, const CliRun&) { EXPECT_EQ(ReadFile(d.File("trace.txt")), "300\n300\n"); }},
      {"an existing folder",
       [](const TempDir& d) -> std::vector<std::string> {
         fs::create_directory(d.path / "out.csv");
         return {"--items-csv", d.File("out.csv")};
       },
       2, "is a folder, not a file", [](const TempDir& d, const CliRun&) {
         EXPECT_EQ(d.Entries(), std::vector<std::string>{"out.csv"});
       }},
      {"a folder that does not exist",
       [](const TempDir& d) -> std::vector<std::string> { return {"--plot", d.File("nowhere/run.svg")}; }, 2,
       "No such file or directory", [](const TempDir& d, const CliRun&) { EXPECT_TRUE(d.Entries().empty()); }},
      {"a 255-byte name",
       [](const TempDir& d) -> std::vector<std::string> { return {"--items-csv", d.File(std::string(251, 'n') + ".csv")}; },
       0, "",
       [](const TempDir& d, const CliRun&) {
         // 251 bytes and ".csv" make 255, the longest name common Linux file systems take. A
         // temporary name made by adding to it would not fit, so this passes only if that name is
         // shortened while the final one is kept whole.
         EXPECT_EQ(d.Entries(), std::vector<std::string>{std::string(251, 'n') + ".csv"});
       }},
      {"a private file stays private",
       [](const TempDir& d) -> std::vector<std::string> {
         d.Write("items.csv", "old");
         ::chmod(d.File("items.csv").c_str(), 0600);
         return {"--items-csv", d.File("items.csv")};
       },
       0, "",
       [](const TempDir& d, const CliRun&) {
         // The mask drops the file type bits and leaves the permission bits. Replacing a file
         // creates a new one, which must take over 0600 instead of the default mode, or private
         // rows would become readable to others.
         EXPECT_EQ(ModeOf(d.File("items.csv")) & 07777, 0600u);
         EXPECT_TRUE(StartsWith(ReadFile(d.File("items.csv")), kItemsHeader));
       }},
      // A node of its own rather than the system's /dev/full: should the tool
      // ever replace devices again, run as root it must not take the machine's.
      {"a full device",
       [](const TempDir& d) -> std::vector<std::string> {
         // Device 1:7 is Linux's full device: it opens normally and every write fails for lack of
         // space. The error therefore appears only at writing time, which is why the expected
         // status is 1 and not the 2 of a refused name.
         if (::mknod(d.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return {};
         return {"--speeds-csv", d.File("full")};
       },
       1, "No space left on device",
       [](const TempDir& d, const CliRun& r) {
         EXPECT_TRUE(S_ISCHR(ModeOf(d.File("full"))));
         EXPECT_NE(r.err.find("--speeds-csv: cannot write \"" + d.File("full") + "\""), std::string::npos) << r.err;
       }},
      {"a picture onto a full device, through a link",
       [](const TempDir& d) -> std::vector<std::string> {
         // Two outputs are asked for and only the picture fails. The items file could have been
         // written, yet it must not stay either: the outputs of one run appear together or not at
         // all.
         fs::create_symlink("/dev/full", d.File("run.svg"));
         return {"--plot", d.File("run.svg"), "--items-csv", d.File("items.csv")};
       },
       1, "No space left on device",
       [](const TempDir& d, const CliRun&) {
         // Neither the picture nor the other output is left, and the link is untouched.
         EXPECT_EQ(d.Entries(), std::vector<std::string>{"run.svg"});
         EXPECT_TRUE(IsLink(d.File("run.svg")));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> args = c.setUp(dir);
    // Tested before --duration is put in front, since after that the list could no longer be
    // empty. A fixture that cannot be made counts as a failure, so the case is not skipped
    // silently, and the loop still goes on to the other rows.
    if (args.empty()) {
      ADD_FAILURE() << "fixture not made (mknod needs CAP_MKNOD)";
      continue;
    }
    args.insert(args.begin(), {"--duration", "2"});
    const CliRun r = RunCli(args, FakePicture);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.message) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A name refused before the run: nothing ran, nothing was reported.
    if (c.status == batch::kExitUsage) {
      EXPECT_TRUE(r.out.empty());
    }
    // Runs while `dir` is still in scope, as the checks read the fixture's files and list its
    // folder.
    if (c.check) c.check(dir, r);
  }
}

// Opening one end of a FIFO waits for the other end, so the reader needs a thread of its own,
// started before the run. It finishes at end of file, when the tool closes its end, and only after
// the join may `received` be read here. The FIFO must be written directly: a regular file renamed
// over it would leave the reader waiting.
TEST(BatchOutputs, AFifoIsWrittenInPlace) {
  TempDir dir;
  const std::string fifo = dir.File("items.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFile(fifo); });
  const CliRun r = RunCli({"--duration", "5", "--items-csv", fifo});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(StartsWith(received, kItemsHeader + "\n1,"));
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"items.fifo"});
}

TEST(BatchOutputs, ANameForStandardOutputWritesToIt) {
  // /dev/stdout is a link to /proc/self/fd/1; a link of the test's own to the
  // descriptor behind standard output stands for it, so nothing of the
  // system's is at stake. Replacing the link, or the file it leads to, would
  // leave the shell's pipe or redirection without the rows.
  for (const bool pipeOut : {true, false}) {
    SCOPED_TRACE(pipeOut ? "a pipe" : "a file standard output was sent to");
    TempDir dir;
    // With a pipe, fds[0] belongs to the reader thread, which closes it, and fds[1] to the run.
    // With a redirected file only fds[1] is used and fds[0] stays -1.
    int fds[2] = {-1, -1};
    std::string received;
    std::thread reader;
    if (pipeOut) {
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      // The pipe has to be drained while the run is writing. Its buffer is limited, so reading
      // only afterwards could leave the run blocked on a full pipe for good.
      reader = std::thread([&] {
        char buf[4096];
        // Ends on 0, which read gives once every write end is closed, and also on an error. A
        // write end still open after the run would keep this loop, and the join below, waiting.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
      });
    } else {
      fds[1] = ::open(dir.File("redirected.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fds[1], 0);
    }
    // The file's identity is taken before the run, because RunOnFd closes the descriptor and fstat
    // on it would then fail.
    struct stat before {};
    ASSERT_EQ(::fstat(fds[1], &before), 0);
    const std::string link = dir.File("stdout");
    // The descriptor's number is part of the link's target, so the link can be made only after the
    // pipe or file is open, and leads to it only while it stays open.
    fs::create_symlink("/proc/self/fd/" + std::to_string(fds[1]), link);
    const CliRun r = RunOnFd({"--duration", "5", "--items-csv", link}, fds[1]);  // closes fds[1]
    // For the pipe, the join both waits for the last bytes and makes it legal to read `received`
    // from this thread. The file needs no waiting, as the run has already ended.
    if (pipeOut) reader.join();
    else received = ReadFile(dir.File("redirected.csv"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(StartsWith(received, kItemsHeader + "\n1,")) << received.substr(0, 200);
    // The rows alone: the summary went to standard error.
    EXPECT_EQ(received.find("Settings"), std::string::npos);
    EXPECT_NE(r.err.find("Settings"), std::string::npos);
    EXPECT_TRUE(IsLink(link));
    // Equal inode numbers mean the rows went into the very file that was open. A new file renamed
    // to the same name could hold the same rows while a shell's descriptor still led to the old
    // one. A pipe has no such name to look up.
    if (!pipeOut) {
      struct stat after {};
      ASSERT_EQ(::stat(dir.File("redirected.csv").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "the redirected file was replaced";
    }
    // ".tmp." is the mark that batch::TempNameTemplate puts into its names, so this finds a
    // temporary file whatever name it was made from.
    for (const std::string& n : dir.Entries()) EXPECT_EQ(n.find(".tmp."), std::string::npos) << n;
  }
}

TEST(BatchOutputs, StandardOutputErrorsEndInStatus1WithTheReason) {
  struct Case {
    std::vector<std::string> args;
    bool closed;  ///< a closed descriptor, else /dev/full
    const char* reason;
  };
  // The table, the JSON, a sweep run on two workers and the help text each have to notice a failed
  // write. Output is buffered, so the error may show only at the last flush, and a run that
  // ignored it would end in status 0 with nothing written.
  const Case cases[] = {
      {{"--duration", "2"}, false, "No space left on device"},
      {{"--duration", "2", "--json"}, false, "No space left on device"},
      {{"--duration", "2", "--sweep", "rolls=1:2:1", "--jobs", "2"}, false, "No space left on device"},
      {{"--help"}, false, "No space left on device"},
      {{"--duration", "2"}, true, "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    // /dev/full accepts the open and refuses every write with ENOSPC, so the failure comes from
    // the writing itself.
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (c.closed) {
      // A descriptor number that is no longer open, as with `>&-`.
      ::close(fd);
    }
    const CliRun r = RunOnFd(c.args, fd);
    EXPECT_EQ(r.status, batch::kExitFailure);
    EXPECT_NE(r.err.find(std::string("cannot write standard output: ") + c.reason), std::string::npos) << r.err;
  }
}

// The leading dot and the 11-byte suffix take 12 of the 255 bytes. A name of 243 bytes therefore
// just fits (243 + 12 = 255), and 244 is the first that has to be cut. The six X's must stay last,
// since mkstemp replaces them there.
TEST(BatchOutputs, TemporaryNamesFitTheLongestName) {
  const std::string suffix = ".tmp.XXXXXX";
  for (std::size_t len : {1u, 200u, 243u, 244u, 249u, 255u}) {
    const std::string t = batch::TempNameTemplate(std::string(len, 'a'), 255);
    EXPECT_LE(t.size(), 255u) << len;
    EXPECT_EQ(t.front(), '.');
    EXPECT_EQ(t.substr(t.size() - suffix.size()), suffix);
  }
  // Cut between characters, not inside one: "é" is two bytes.
  std::string accents;
  // 127 two-byte characters make 254 bytes, while 243 are free for the name. As 243 is odd, a cut
  // at exactly that point would split a character, so at most 242 bytes can be kept.
  for (int i = 0; i < 127; ++i) accents += "\xC3\xA9";
  const std::string t = batch::TempNameTemplate(accents, 255);
  // Takes off the leading dot and the suffix to leave what was kept of the name; an even length
  // then means that only whole characters are in it.
  const std::string kept = t.substr(1, t.size() - 1 - suffix.size());
  EXPECT_EQ(kept.size() % 2, 0u);
  EXPECT_LE(t.size(), 255u);
}

// --- Stop rules and bounded memory ------------------------------------------------------

TEST(BatchStopRules, RunsThatCannotMeasureEndAndBoundedRunsAreChecked) {
  // The first two rows end normally with a warning, because a run that can measure nothing must
  // still stop by itself. The last two are refused as usage errors: 1e7 s of warm-up exceeds the
  // 3600 s bound of a run without --duration, and with a --duration of 1e7 s it uses up all of it.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      // Every item leaves before its follower enters: nothing is ever measured.
      {{"--items", "10", "--mean-dist", "9999", "--var-dist", "0"}, 0, "none could be measured"},
      {{"--items", "10", "--mean-dist", "9999", "--var-dist", "0", "--space-ratio", "9999"}, 0,
       "none could be measured"},
      {{"--items", "5", "--warmup", "1e7"}, 2, "--warmup: 10000000 s is longer than the 3600 s"},
      {{"--items", "5", "--warmup", "1e7", "--duration", "1e7"}, 2, "leaves nothing of --duration"},
  };
  for (const Case& c : cases) {
    // The fourth argument labels the row, so each row needs at least four; a shorter one would
    // make at() throw.
    SCOPED_TRACE(c.args.at(3));
    const CliRun r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The stopped run says why, in its summary.
  const CliRun r = RunCli({"--items", "10", "--mean-dist", "9999", "--var-dist", "0", "--json"});
  EXPECT_NE(r.out.find("\"stopped\": \"stalled\""), std::string::npos) << r.out;
}

TEST(BatchStopRules, ARunKeepsNoRecordPerItemUnlessAsked) {
  batch::RunOptions o;
  o.DurationS = 600;
  std::uint64_t sunk = 0;
  // The records pass through the callback one at a time in place of being collected. The last
  // number it was given must equal the count of items entered, so none was left out, while r.Items
  // stays empty.
  const batch::RunResult r = batch::Run(o, {}, {}, [&](std::uint64_t n, const batch::ItemRecord&) { sunk = n; });
  EXPECT_TRUE(r.Items.empty());
  EXPECT_EQ(sunk, r.Sum.ItemsEntered);
  // Makes sure the run was long enough for the empty list above to mean something.
  EXPECT_GT(r.Sum.Output.Count, 1000u);
}

TEST(BatchStopRules, PercentilesPastTheExactSampleStayWithinABin) {
  // A known sample larger than what is kept exactly: errors spread over four
  // orders of magnitude, as a badly set line gives them.
  std::mt19937_64 rng(5);
  std::lognormal_distribution<double> dist(0.0, 2.0);
  const std::vector<double> tolerances{1, 5};
  batch::StreamSample stream(tolerances);
  std::vector<double> all;
  // Half as many values again as are kept exactly, so the last third arrives after the sample has
  // gone over to bins.
  const std::size_t n = batch::StreamSample::kExactSamples + batch::StreamSample::kExactSamples / 2;
  all.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Signs alternate, so the mean lies near zero while the sizes stay large. Percentiles or
    // tolerance shares that forgot to drop the sign would differ clearly.
    const double v = (i % 2 ? 1 : -1) * dist(rng);
    stream.Add(v);
    all.push_back(v);
  }
  // Without this the test could pass on the exact path alone, for instance after kExactSamples had
  // been made larger than the sample.
  ASSERT_FALSE(stream.Exact());
  const batch::ErrorStats exact = batch::DescribeErrors(all, tolerances);
  const batch::ErrorStats approx = stream.Errors();
  for (const auto& [e, a] : {std::pair{exact.P50, approx.P50}, {exact.P95, approx.P95}, {exact.P99, approx.P99}}) {
    // A percentile read from bins can be off by one bin width. That width grows with the value but
    // has a fixed floor, so small errors are allowed the absolute width and large ones the
    // relative width.
    const double bin = std::max(batch::StreamSample::kBinAbsoluteMm, e * batch::StreamSample::kBinRelative);
    EXPECT_NEAR(a, e, bin) << e;
  }
  EXPECT_NEAR(approx.Rms, exact.Rms, 1e-9 * exact.Rms);
  // Compared for equality, unlike the percentiles: the number within each tolerance has to be
  // counted as values arrive, since bin edges need not fall on a tolerance.
  for (std::size_t i = 0; i < tolerances.size(); ++i) EXPECT_EQ(approx.Within.at(i).second, exact.Within.at(i).second);
  const batch::SampleStats se = batch::Describe(all), sa = stream.Stats();
  EXPECT_EQ(sa.Count, se.Count);
  EXPECT_NEAR(sa.Mean, se.Mean, 1e-9);
  EXPECT_NEAR(sa.Std, se.Std, 1e-9 * se.Std);
  EXPECT_EQ(sa.Min, se.Min);
  EXPECT_EQ(sa.Max, se.Max);
  // The running figures are those of one pass over every value from the
  // first, to the bit, however late the values stop being kept.
  double mean = 0, m2 = 0, sumSq = 0, sumAbs = 0;
  std::uint64_t k = 0;
  for (const double v : all) {
    // Welford's method: `d` is taken from the old mean, and m2 is increased using both the old and
    // the new one. For 1 and then 3, the mean goes from 1 to 2 and m2 grows by 2 * (3 - 2) = 2,
    // giving a sample variance of 2 / 1 = 2. Exchanging these lines changes the result.
    const double d = v - mean;
    mean += d / static_cast<double>(++k);
    m2 += d * (v - mean);
    sumSq += v * v;
    sumAbs += std::fabs(v);
  }
  // Equality to the last bit holds only if StreamSample does the same operations in the same
  // order. Adding up in blocks, or starting again when the exact sample is full, would round
  // differently and fail here.
  EXPECT_EQ(sa.Mean, mean);
  // The standard deviation divides by n - 1, as for a sample, whereas the root mean square and the
  // mean size below divide by n.
  EXPECT_EQ(sa.Std, std::sqrt(m2 / static_cast<double>(n - 1)));
  EXPECT_EQ(approx.Rms, std::sqrt(sumSq / static_cast<double>(n)));
  EXPECT_EQ(approx.MeanAbs, sumAbs / static_cast<double>(n));
}

TEST(BatchStopRules, OvertakesAreCountedWarnedAndLeftOutOfTheSecondFigures) {
  // Without an acceleration limit the corrections are steps, and items pass
  // through each other.
  batch::RunOptions o;
  o.DurationS = 3600;
  o.Settings.MaxAcc = 0;
  const batch::RunResult r = batch::Run(o);
  const batch::Summary& s = r.Sum;
  EXPECT_GT(s.Overtakes, 0u);
  // An output distance below zero means an item came out ahead of the one it followed. If the
  // settings no longer produce that, the checks after this prove nothing, so the test stops here.
  ASSERT_LT(s.Output.Min, 0) << "the fixture no longer passes items";
  EXPECT_GT(s.MeasuredPassed, 0u);
  // Each measured item falls into exactly one of the two groups, so their counts must add up to
  // the total.
  EXPECT_EQ(s.OutputUnpassed.Count + s.MeasuredPassed, s.Output.Count);
  EXPECT_GE(s.OutputUnpassed.Min, 0) << "a passed item counted as unpassed";

  // The figures without the passed items are those of the records of the
  // measured items that were not passed, before the first pass and after it,
  // and all the figures where none was passed.
  for (const std::int32_t maxAcc : {0, 90}) {
    SCOPED_TRACE(maxAcc);
    batch::RunOptions k = o;
    k.Settings.MaxAcc = maxAcc;
    k.DurationS = 1200;
    // The records are kept only for this check, so that the figures can be worked out again
    // independently. The shorter duration limits how many there are.
    k.KeepItems = true;
    const batch::RunResult kept = batch::Run(k);
    std::vector<double> outputs, errors;
    for (const batch::ItemRecord& i : kept.Items)
      if (i.Measured && !i.Passed) {
        outputs.push_back(i.OutputMm);
        // The error is the output distance less the set one: an output of 295 mm against a set 300
        // mm counts as -5.
        errors.push_back(i.OutputMm - k.Settings.OutDist);
      }
    const batch::SampleStats want = batch::Describe(outputs);
    const batch::ErrorStats wantErr = batch::DescribeErrors(errors, k.TolerancesMm);
    const batch::Summary& ks = kept.Sum;
    // These comparisons are exact, so the running figures must take in the same values in the same
    // order as the kept records, and a value must not be added first and subtracted once its item
    // is passed.
    EXPECT_EQ(ks.OutputUnpassed.Count, want.Count);
    EXPECT_EQ(ks.OutputUnpassed.Mean, want.Mean);
    EXPECT_EQ(ks.OutputUnpassed.Std, want.Std);
    EXPECT_EQ(ks.OutputUnpassed.Max, want.Max);
    EXPECT_EQ(ks.ErrorUnpassed.Rms, wantErr.Rms);
    EXPECT_EQ(ks.ErrorUnpassed.P99, wantErr.P99);
    EXPECT_EQ(ks.ErrorUnpassed.Within, wantErr.Within);
    // Only when no measured item was passed do the two sets of figures cover the same items, so
    // only then can they be required to agree.
    if (ks.MeasuredPassed == 0) {
      EXPECT_EQ(ks.OutputUnpassed.Mean, ks.Output.Mean);
      EXPECT_EQ(ks.ErrorUnpassed.P95, ks.Error.P95);
    }
  }

  // Repeats the run of `o` through the command line, so the counts in `s` can serve as the
  // expected text. That needs the option defaults and the RunOptions defaults to agree, including
  // the seed.
  const CliRun cli = RunCli({"--duration", "3600", "--max-acc", "0", "--json"});
  EXPECT_EQ(cli.status, 0);
  EXPECT_NE(cli.err.find("warning: an item was passed by the one behind it " + std::to_string(s.Overtakes) +
                         " times"),
            std::string::npos)
      << cli.err;
  EXPECT_NE(cli.err.find("without the " + std::to_string(s.MeasuredPassed) + " measured item"), std::string::npos)
      << cli.err;
  // The comma after the number matters: without it an expected 12 would also be found in 120.
  EXPECT_NE(cli.out.find("\"overtakes\": " + std::to_string(s.Overtakes) + ","), std::string::npos) << cli.out;
  EXPECT_NE(cli.out.find("\"items_passed\": " + std::to_string(s.MeasuredPassed) + ","), std::string::npos);
  // A line that passes nothing (no corrections) warns of nothing.
  const CliRun calm = RunCli({"--duration", "600", "--max-vel", "0", "--json"});
  EXPECT_EQ(calm.err.find("passed"), std::string::npos) << calm.err;
  EXPECT_NE(calm.out.find("\"overtakes\": 0,"), std::string::npos);
}

// --- Messages -----------------------------------------------------------------------------

TEST(BatchMessages, AlmostRightInputGetsAPreciseMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // Held as a std::string with an explicit length because a trace may contain a NUL, which would
    // end a C string early. In that row the literal is split after \0, as "\00" would be read as
    // one octal escape. The message shows the byte as \x00, so 3, NUL, 0 appears as 3\x000.
    std::optional<std::string> trace;  ///< written to trace.txt and given to --input-distances
    int status;
    const char* message;
  };
  // Tolerances are compared by value, so 1 and 1.0 clash even across two options, though
  // --tolerance itself may be repeated and --rolls may not. In the three-axis row each axis stays
  // within the cap (1000, 9 and 100000 values); only the product, 900 million, exceeds it, so the
  // cap must apply to the product and before any combination is built.
  const Case cases[] = {
      {"NUL in a trace", {}, std::string("300\n3\0" "0\n", 7), 2, "trace.txt:2: \"3\\x000\" is not a distance"},
      {"CR-only line ends", {}, "300\r301\rabc\r", 2, "trace.txt:3: \"abc\" is not a distance"},
      {"a sign and a sign", {"--rolls", "+-3"}, std::nullopt, 2, "--rolls: \"+-3\" is not a whole number"},
      {"2^63", {"--seed", "9223372036854775808"}, std::nullopt, 2, "--seed: \"9223372036854775808\" is too large"},
      {"-2^63 - 1", {"--seed", "-9223372036854775809"}, std::nullopt, 2, "is too small"},
      {"1e999 s", {"--duration", "1e999"}, std::nullopt, 2, "--duration: \"1e999\" is too large"},
      {"a trailing comma", {"--tolerance", "5,"}, std::nullopt, 2, "--tolerance: \"5,\" has an empty value"},
      {"a leading comma", {"--tolerance", ",5"}, std::nullopt, 2, "--tolerance: \",5\" has an empty value"},
      {"a tolerance twice", {"--tolerance", "1,1"}, std::nullopt, 2, "--tolerance: 1 mm is given twice"},
      {"a tolerance twice over two options", {"--tolerance", "1", "--tolerance", "2,1.0"}, std::nullopt, 2,
       "--tolerance: 1 mm is given twice"},
      {"an option twice", {"--rolls", "3", "--rolls=4"}, std::nullopt, 2, "--rolls: given twice"},
      {"a flag twice", {"--json", "--json"}, std::nullopt, 2, "--json: given twice"},
      {"--jobs without a sweep", {"--jobs", "4"}, std::nullopt, 2, "--jobs: there is no --sweep"},
      {"--sample-ms without speeds", {"--sample-ms", "100"}, std::nullopt, 2, "--sample-ms: there is no --speeds-csv"},
      {"a sweep past the cap", {"--sweep", "seed=0:4294967295:1"}, std::nullopt, 2, "more than 100000 combinations"},
      {"two axes past the cap", {"--sweep", "seed=0:999:1", "--sweep", "rolls=1:9:1", "--sweep", "max-acc=0:99999:1"},
       std::nullopt, 2, "more than 100000 combinations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> args = c.args;
    // The trace is written only for rows that have one; Write returns the path, which becomes the
    // option's value.
    if (c.trace) args.insert(args.end(), {"--input-distances", dir.Write("trace.txt", *c.trace)});
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // No message is cut short or carries a raw control byte.
    EXPECT_EQ(r.err.find('\0'), std::string::npos);
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(BatchMessages, TracesWithAnyLineEndsAndAFolderAsTrace) {
  TempDir dir;
  // The same three distances with LF, CRLF, CR, and a mixture with no end on the last line. CRLF
  // has to count as one line end, and the unfinished last line still counts as a distance.
  for (const char* text : {"300\n310\n320\n", "300\r\n310\r\n320\r\n", "300\r310\r320\r", "300\r310\n320"}) {
    const std::string trace = dir.Write("t.txt", text);
    const CliRun r = RunCli({"--input-distances", trace, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"trace_distances\": 3"), std::string::npos) << r.out;
  }
  fs::create_directory(dir.path / "folder");
  const CliRun r = RunCli({"--input-distances", dir.File("folder")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--input-distances: \"" + dir.File("folder") + "\" is a folder, not a file"), std::string::npos)
      << r.err;
}

// --- Merges that prove they are whole ------------------------------------------------------

TEST(BatchMerge, OnlyThePartsOfOneSweepMakeItsFile) {
  TempDir dir;
  // Parts of 3 of a sweep of 5, and the one-process file they must make.
  const std::vector<std::string> base{"--sweep", "max-acc=10:90:20", "--duration", "20", "--quiet"};
  // Runs one part into a file of its own and returns the path. It uses EXPECT because googletest's
  // ASSERT macros return without a value and so do not compile in a function that returns one.
  const auto part = [&](const std::vector<std::string>& sweep, const std::string& shard, const std::string& name) {
    std::vector<std::string> a = sweep;
    a.insert(a.end(), {"--shard", shard, "--sweep-csv", dir.File(name)});
    const CliRun r = RunCli(a);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.File(name);
  };
  std::vector<std::string> whole = base;
  whole.insert(whole.end(), {"--sweep-csv", dir.File("whole.csv")});
  ASSERT_EQ(RunCli(whole).status, 0);
  const std::string p1 = part(base, "1/3", "p1.csv"), p2 = part(base, "2/3", "p2.csv"), p3 = part(base, "3/3", "p3.csv");
  // Also five combinations, so the number of rows and the part numbers match those of `base`, and
  // only the recorded grid can give the mixture away.
  std::vector<std::string> rolls{"--sweep", "rolls=1:5:1", "--duration", "20", "--quiet"};
  const std::string other3 = part(rolls, "3/3", "other3.csv");
  std::vector<std::string> tolerance = base;
  tolerance.insert(tolerance.end(), {"--tolerance", "2"});
  const std::string tol3 = part(tolerance, "3/3", "tol3.csv");
  std::vector<std::string> aimed = base;
  aimed.insert(aimed.end(), {"--target", "within_1_mm_share>=0.9"});
  const std::string aimed3 = part(aimed, "3/3", "aimed3.csv");
  std::vector<std::string> aimedOther = base;
  aimedOther.insert(aimedOther.end(), {"--target", "within_1_mm_share>=0.5"});
  // Parts 1 and 2 agree with each other on 0.5 while part 3 was made with 0.9, so the odd one out
  // is noticed only when the last file is compared.
  const std::string aimed1 = part(aimedOther, "1/3", "aimed1.csv"), aimed2 = part(aimedOther, "2/3", "aimed2.csv");
  std::vector<std::string> longer = base;
  // Index 3 is the value after --duration, so inserting anything earlier into `base` would change
  // the wrong argument here.
  longer[3] = "21";
  const std::string longer3 = part(longer, "3/3", "longer3.csv");
  const std::string text2 = ReadFile(p2);
  // p2 holds combinations 2 and 5: without its last row, or its rows.
  const std::string cut2 = dir.Write("cut2.csv", text2.substr(0, text2.rfind("\n5,") + 1));
  // The same cut before row 2, part 2's first, leaves everything ahead of the rows and no row at
  // all.
  const std::string bare2 = dir.Write("bare2.csv", text2.substr(0, text2.find("\n2,") + 1));
  fs::create_directory(dir.File("folder"));

  struct Case {
    const char* what;
    std::vector<std::string> files;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"every part, in any order", {p3, p1, p2}, 0, ""},
      {"the last part missing", {p1, p2}, 2, "--merge: part 3/3 is in none of the files"},
      {"a part cut after a complete row", {p1, cut2, p3}, 2, "part 2/3 ends before combination 5 of 5"},
      {"a part with its header alone", {p1, bare2, p3}, 2, "part 2/3 ends before combination 2 of 5"},
      {"a part of another sweep", {p1, p2, other3}, 2, "grid \"rolls=1:5:1\" against \"max-acc=10:90:20\""},
      {"a part with other tolerances", {p1, p2, tol3}, 2, "settings \""},
      {"a part of a longer run", {p1, p2, longer3}, 2, "duration_s=21"},
      {"a part aimed at another target", {aimed1, aimed2, aimed3}, 2, "target=within_1_mm_share>=0.9"},
      {"the one-process file", {dir.File("whole.csv")}, 2, "not a part of a sweep"},
      {"a folder", {p1, p2, dir.File("folder")}, 2, "is a folder, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"--merge"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      // The merge has to put the rows back into combination order whatever order the files are
      // given in, and match the one-process file byte for byte.
      EXPECT_EQ(r.out, ReadFile(dir.File("whole.csv")));
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty());
    }
  }
}

// --- The drawing program and its temporary folder ------------------------------------------

namespace {

/// TMPDIR set for one test and put back.
class TmpDirSet {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid once the variable changes.
  explicit TmpDirSet(const std::string& value) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpDirSet() {
    // A variable that was not set is removed again. Setting it to an empty text would not be the
    // same to a program that tests whether it exists.
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // A copy would put the variable back a second time, possibly after another object had changed
  // it.
  TmpDirSet(const TmpDirSet&) = delete;
  TmpDirSet& operator=(const TmpDirSet&) = delete;

 private:
  // Holds no value when TMPDIR was not set at all, which differs from being set to nothing.
  std::optional<std::string> old_;
};

}  // namespace

TEST(BatchPicture, ADrawingProgramThatHangsIsStoppedAtTheLimit) {
  // The script and its pid file live in one folder and TMPDIR points to the other, so anything
  // found in `tmp` afterwards was left by the drawing code. `set` is declared later and so
  // destroyed first: TMPDIR is restored before the folder goes.
  TempDir dir, tmp;
  const TmpDirSet set(tmp.path.string());
  // $$ is the shell's process number, and exec turns that same process into sleep. The pid file
  // therefore names the process that hangs; without exec, sleep would be a child with another
  // number and could outlive the stopped shell unnoticed.
  const std::string hangs = dir.Write("hangs", "#!/bin/sh\necho $$ > \"" + dir.File("pid") + "\"\nexec sleep 30\n");
  fs::permissions(hangs, fs::perms::owner_all);
  try {
    // The limit of 0.2 s is far below the script's 30 s, so a return without an exception means
    // the limit was not applied.
    batch::RunPlotProgram(hangs, "run", "png", [](std::ostream& out) { out << "data"; }, 0.2);
    ADD_FAILURE() << "a hanging program was waited for";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("the drawing program " + hangs + " took more than 0.2 s and was stopped"),
              std::string::npos)
        << e.what();
  }
  pid_t pid = 0;
  std::ifstream(dir.File("pid")) >> pid;
  // Has to come before the kill below, where a pid of 0 would mean the test's own process group
  // and not the script.
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and only asks whether the process exists. A process that was killed but
  // not waited for still exists as a zombie, so this also requires that it was reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "the stopped program is still there";
  // The streamed front() is evaluated only when the check fails, and then the list is not empty.
  EXPECT_TRUE(tmp.Entries().empty()) << tmp.Entries().front();
}

TEST(BatchPicture, ATemporaryFolderThatCannotTakeTheDataIsSaidBeforeTheRun) {
  TempDir dir;
  dir.Write("file", "");
  struct Case {
    std::string tmpdir;
    const char* cause;
  };
  const Case cases[] = {
      {dir.File("missing"), "No such file or directory"},
      {dir.File("file"), "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir);
    // Lives for one round of the loop, so TMPDIR is put back before the next row sets it.
    const TmpDirSet set(c.tmpdir);
    try {
      batch::CheckTemporaryFolder();
      ADD_FAILURE() << "taken";
    } catch (const batch::UsageError& e) {
      EXPECT_NE(std::string(e.what()).find("the picture's data goes to the temporary folder \"" + c.tmpdir +
                                           "\" (TMPDIR), which cannot take it: " + c.cause),
                std::string::npos)
          << e.what();
    }
  }
  const TmpDirSet set(dir.path.string());
  // The same check accepts a usable folder. The listing that follows shows that whatever it did to
  // find out left nothing behind.
  EXPECT_NO_THROW(batch::CheckTemporaryFolder());
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"file"});
}

// --- Input that is almost right, and inputs that are also outputs --------------------------

TEST(BatchInputs, LongGapsLongLinesLikeNamesAndStandardStreams) {
  TempDir dir;
  // Gaps of almost a kilometre leave a long time with nothing entering. The run must still be seen
  // as progressing and end with "trace-end", not be stopped as stalled.
  const std::string longGaps = dir.Write("gaps.txt", "999999\n999999\n999999\n999999\n999999\n");
  const std::string longLine = dir.Write("long.txt", "distance_mm\n" + std::string(5000, '1') + "\n");
  // 3000 bytes stay under the cap, so this line reaches the parser and is refused for its content.
  // Both messages quote only the first 40 characters.
  const std::string badLine = dir.Write("bad.txt", "300\n" + std::string(3000, 'x') + "\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string in;  ///< standard input
    int status;
    std::string message;  ///< in standard error, or in standard output for status 0
  };
  // Two tolerances may differ and still be written alike in a column name: 1 and 1.0000001 would
  // both become within_1_mm_share, and a reader could not tell the columns apart.
  const Case cases[] = {
      {"a trace of long gaps runs to its end",
       {"--input-distances", longGaps, "--in-speed", "10", "--json", "--quiet"}, "", 0,
       "\"stopped\": \"trace-end\""},
      {"tolerances of one name", {"--tolerance", "1e-7,2e-7", "--duration", "10"}, "", 2,
       "--tolerance: 1e-07 and 2e-07 mm would both be named within_0_mm_share"},
      {"tolerances of one name, at the resolution", {"--tolerance", "1,1.0000001", "--duration", "10"}, "", 2,
       "would both be named within_1_mm_share"},
      {"a line past the cap", {"--input-distances", longLine}, "", 2,
       longLine + ":2: the line is longer than 4096 bytes (it begins \"" + std::string(40, '1') + "\"...)"},
      {"a long bad line is quoted by its start", {"--input-distances", badLine}, "", 2,
       badLine + ":2: \"" + std::string(40, 'x') + "\"... is not a distance in whole mm"},
      {"minus infinity is too small", {"--duration", "-inf"}, "", 2, "--duration: \"-inf\" is too small; give more than 0 s"},
      {"- is standard input for the trace", {"--input-distances", "-", "--warmup", "0", "--json", "--quiet"},
       "300\n250\n350\n", 0, "\"trace_distances\": 3"},
      {"standard input's trace line numbers", {"--input-distances", "-"}, "300\nabc\n", 2,
       "standard input:2: \"abc\" is not a distance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.in);
    std::ostringstream out, err;
    batch::CliEnv env{out, err, 0, {}, {}, {}, -1};
    // Stands in for standard input. The stream is declared before `env` because env keeps only a
    // pointer to it.
    env.In = &in;
    const int status = batch::Main(c.args, env);
    EXPECT_EQ(status, c.status) << err.str();
    const std::string where = c.status == 0 ? out.str() : err.str();
    EXPECT_NE(where.find(c.message), std::string::npos) << where;
    // Shorter than either overlong line, so a message that repeated the whole line would exceed
    // it.
    EXPECT_LT(err.str().size(), 1000u) << "a message echoes a whole line";
  }
}

TEST(BatchInputs, StandardOutputIntoAnInputIsRefused) {
  TempDir dir;
  const std::string trace = dir.Write("t.txt", "300\n250\n");
  const std::vector<std::string> sweep{"--sweep", "max-acc=10:30:20", "--duration", "5", "--quiet"};
  // The first character of the part number names the file, giving p1.csv and p2.csv. 10:30:20 has
  // two combinations, 10 and 30, so each part holds one row.
  for (const char* k : {"1/2", "2/2"}) {
    std::vector<std::string> a = sweep;
    a.insert(a.end(), {"--shard", k, "--sweep-csv", dir.File(std::string("p") + k[0] + ".csv")});
    ASSERT_EQ(RunCli(a).status, 0);
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string stdoutFile;
    const char* message;
  };
  // The second row names no output at all, yet the summary alone would be added to the trace, so
  // standard output must be checked even when no option mentions it.
  const Case cases[] = {
      {"the trace", {"--input-distances", trace, "--items-csv", "-"}, trace, "standard output is \""},
      {"the trace, summary only", {"--input-distances", trace}, trace, "the trace given to --input-distances"},
      {"a part merged", {"--merge", dir.File("p1.csv"), dir.File("p2.csv")}, dir.File("p1.csv"),
       "--merge: standard output is \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = ReadFile(c.stdoutFile);
    // Opened as a shell's >> does. With O_TRUNC the input would already be empty before Main had a
    // chance to refuse.
    const int fd = ::open(c.stdoutFile.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const CliRun r = RunOnFd(c.args, fd);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(c.stdoutFile), before);
  }
}

// --- Outputs that could only fail after the run --------------------------------------------

TEST(BatchOutputs, ReadOnlyFilesAreKeptUnlessForcedAndHardLinksAreNamed) {
  struct Case {
    const char* what;
    mode_t mode;
    bool link;
    bool force;
    bool merge;
    int status;
    const char* message;  ///< in standard error
  };
  // A replaced file is a new one under the old name, so another hard link goes on showing the old
  // contents. Renaming also needs permission on the folder only, so the system would let a
  // read-only file be replaced; the tool has to check the mode itself and ask for --force.
  const Case cases[] = {
      {"read-only", 0444, false, false, false, 2, "--items-csv: \"OUT\" is read-only; give --force to replace it"},
      {"read-only, forced", 0444, false, true, false, 0, ""},
      {"read-only with a hard link", 0444, true, false, false, 2,
       "is read-only; give --force to replace it (its 1 other hard link keeps the old contents"},
      {"writable with a hard link", 0644, true, false, false, 0,
       "warning: --items-csv: \"OUT\": its 1 other hard link keeps the old contents"},
      {"a read-only merge", 0444, false, false, true, 2, "--sweep-csv: \"OUT\" is read-only"},
      {"a read-only merge, forced", 0444, false, true, true, 0, ""},
  };
  // Made once, outside the loop, because the merge rows only read the parts.
  TempDir parts;
  for (const char* k : {"1/2", "2/2"}) {
    const std::string name = std::string("p") + k[0] + ".csv";
    ASSERT_EQ(RunCli({"--sweep", "max-acc=10:30:20", "--duration", "5", "--quiet", "--shard", k, "--sweep-csv",
                      parts.File(name)})
                  .status,
              0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The order matters: the file is written and linked while still writable, and only then given
    // the mode under test.
    const std::string out = dir.Write("out.csv", "old\n");
    if (c.link) fs::create_hard_link(out, dir.File("link.csv"));
    ::chmod(out.c_str(), c.mode);
    std::vector<std::string> args;
    if (c.merge)
      args = {"--merge", parts.File("p1.csv"), parts.File("p2.csv"), "--sweep-csv", out};
    else
      args = {"--duration", "5", "--quiet", "--items-csv", out};
    if (c.force) args.push_back("--force");
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string message = c.message;
    // The path is not known until the folder exists, so the table says OUT and the first
    // occurrence is replaced here. Rows with an empty message pass the search that follows, as an
    // empty text is found anywhere.
    if (message.find("OUT") != std::string::npos) message.replace(message.find("OUT"), 3, out);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // Compares two truths: the old contents must remain exactly when the run was refused, and must
    // be gone exactly when it succeeded.
    EXPECT_EQ(ReadFile(out) == "old\n", c.status != 0);
    EXPECT_EQ(ModeOf(out) & 07777, c.mode) << "the permissions were not kept";
    if (c.link) {
      EXPECT_EQ(ReadFile(dir.File("link.csv")), "old\n");
    }
    EXPECT_EQ(dir.Entries().size(), c.link ? 2u : 1u) << "a temporary file is left";
  }
}

// --- Runs that measure nothing say so ------------------------------------------------------

TEST(BatchStopRules, ARunOrASweepRowThatMeasuresNothingSaysWhy) {
  // A line 6 mm long: every item leaves before the next one enters.
  const std::vector<std::string> tiny{"--rolls", "9", "--space-ratio", "9999", "--panel-width", "61"};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;  ///< in standard error
  };
  // The same cause is reported at three levels: for one run, by seed when there are several, and
  // once for a whole sweep with a count and the first reason, so a large sweep does not repeat it
  // for every row.
  const Case cases[] = {
      {"a single run", {"--duration", "60"}, 0,
       "warning: nothing was measured: every item that left after the warm-up left before the next one entered"},
      {"over seeds", {"--duration", "60", "--seeds", "2"}, 0, "warning: seed 2: nothing was measured"},
      {"a sweep", {"--duration", "60", "--sweep", "seed=1:2:1"}, 0,
       "warning: 2 of 2 combinations measured nothing (their rows say why), the first: nothing was measured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = tiny;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The sweep's rows: a status and a reason of their own, the counts still there.
  std::vector<std::string> args = tiny;
  args.insert(args.end(), {"--duration", "60", "--sweep", "max-acc=10:30:20"});
  const CliRun r = RunCli(args);
  EXPECT_NE(r.out.find(",unmeasured,\"nothing was measured: every item"), std::string::npos) << r.out.substr(0, 2000);
  // An "ok" status with an empty reason must not appear in any row, since both combinations
  // measured nothing.
  EXPECT_EQ(r.out.find(",ok,,"), std::string::npos);
  // A run that measures warns of nothing of the kind.
  const CliRun measured = RunCli({"--duration", "600"});
  EXPECT_EQ(measured.err.find("nothing was measured"), std::string::npos) << measured.err;
}

// --- What a user reads first, in the degenerate cases ---------------------------------------

TEST(BatchMessages, TheSummaryOfADegenerateRunHasNoNaNAndNoVerdictFromAHandful) {
  TempDir dir;
  const std::string one = dir.Write("one.txt", "300\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* says;  ///< in the table; "" for nothing to look for
    bool fewItems;     ///< the comparison with the estimate is said to rest on too few items
  };
  // The expected texts include the table's column spacing, so a change to the layout has to be
  // repeated here. The trace of one distance yields a single measured item, too little to judge
  // the estimate by.
  const Case cases[] = {
      {"nothing measured", {"--duration", "5"}, "items_measured                       0", false},
      {"one item", {"--input-distances", one, "--warmup", "0"}, "from only 1 measured item: too few to tell", true},
      {"Max Vel 0", {"--duration", "600", "--max-vel", "0"}, "max_vel_m_min                        0  (no correction)",
       false},
      {"nothing enters", {"--duration", "60", "--in-speed", "0"}, "feasibility                unreachable", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back("--quiet");
    // The table must come first, because --json is added to the same argument list and stays there
    // for the second round.
    for (const bool json : {false, true}) {
      if (json) args.push_back("--json");
      const CliRun r = RunCli(args);
      EXPECT_EQ(r.status, 0) << r.err;
      std::string lower = r.out;
      // The cast to unsigned char is required: tolower is undefined for negative values, which a
      // plain char can hold for non-ASCII bytes.
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(lower.find("nan"), std::string::npos) << r.out;
      // Searches the lower-cased text for the bare letters, so Inf, -inf and Infinity are all
      // caught. An ordinary word such as "info" in the summary would be caught too.
      EXPECT_EQ(lower.find("inf"), std::string::npos) << r.out;
      // The expected wording belongs to the table; the JSON is checked only for values that are
      // not numbers.
      if (json) continue;
      EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
      // Checked in both directions: the remark must appear in the row with one item, and must be
      // absent from the others, including the one where nothing at all was measured.
      EXPECT_EQ(r.out.find("too few to tell") != std::string::npos, c.fewItems) << r.out;
    }
  }
}
