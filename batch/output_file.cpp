#include "batch/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "batch/parse.h"

namespace batch {

namespace {

mode_t CreationMode() {
  // umask can only be read by setting it; this runs on the main thread before
  // any run thread exists.
  static const mode_t mode = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return static_cast<mode_t>(0666 & ~m);
  }();
  return mode;
}

// --- Temporary files a signal removes ---------------------------------------------

/// The names of the temporary files that exist, for the signal handler: a fixed
/// table of pointers, since a handler may neither allocate nor lock.
constexpr std::size_t kMaxTemps = 16;
std::atomic<const char*> tempNames[kMaxTemps];

void RegisterTemp(const char* name) {
  for (auto& slot : tempNames) {
    const char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, name)) return;
  }
  // More outputs than slots cannot happen (four options); the file is then
  // only removed by its owner.
}

void UnregisterTemp(const char* name) {
  for (auto& slot : tempNames) {
    const char* expected = name;
    if (slot.compare_exchange_strong(expected, nullptr)) return;
  }
}

/// The drawing program while it runs; 0 for none.
std::atomic<pid_t> child{0};

extern "C" void CleanupAndReraise(int sig) {
  // The child first: it could write its picture into a file after it was removed.
  const pid_t pid = child.exchange(0);
  if (pid > 0) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (auto& slot : tempNames) {
    const char* name = slot.exchange(nullptr);
    if (name) ::unlink(name);
  }
  // The default action ends the program by this signal, so the caller sees an
  // interrupted program (128 + signal), and a shell loop stops on Ctrl-C.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::string Dir(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Base(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Follows the links of `path` to the name of the file that would be written;
/// the last one may not exist yet (a link to a file still to be made).
std::string FollowLinks(std::string path, const std::string& option) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return path;
    std::string to(buf.data(), static_cast<std::size_t>(n));
    path = to.front() == '/' ? to : Dir(path) + to;
  }
  throw UsageError(option + ": " + Quote(path) + ": " + std::strerror(ELOOP));
}

}  // namespace

// --- FdStreamBuf --------------------------------------------------------------------

FdStreamBuf::FdStreamBuf(int fd, bool owned) : fd_(fd), owned_(owned), buf_(1 << 16) {
  setp(buf_.data(), buf_.data() + buf_.size());
}

FdStreamBuf::~FdStreamBuf() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool FdStreamBuf::WriteAll(const char* data, std::size_t size) {
  if (error_) return false;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool FdStreamBuf::Flush() {
  const auto n = static_cast<std::size_t>(pptr() - pbase());
  setp(buf_.data(), buf_.data() + buf_.size());
  return WriteAll(buf_.data(), n) && !error_;
}

bool FdStreamBuf::Close() {
  bool ok = Flush();
  if (owned_ && fd_ >= 0) {
    if (::close(fd_) != 0 && !error_) error_ = errno;
    fd_ = -1;
    ok = ok && !error_;
  }
  return ok && !error_;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (!Flush()) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize FdStreamBuf::xsputn(const char* s, std::streamsize n) {
  const auto room = epptr() - pptr();
  if (n <= room) {
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  if (!Flush() || !WriteAll(s, static_cast<std::size_t>(n))) return 0;
  return n;
}

int FdStreamBuf::sync() { return Flush() ? 0 : -1; }

// --- Resolving names ------------------------------------------------------------------

OutputTarget ResolveOutput(const std::string& path, const std::string& option, int stdoutFd) {
  OutputTarget t;
  t.Option = option;
  t.Path = path;
  t.Final = path;
  if (path == "-") {
    t.How = OutputTarget::Kind::Stdout;
    return t;
  }
  if (path.back() == '/') throw UsageError(option + ": " + Quote(path) + " names a folder, not a file");

  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    t.Exists = true;
    t.Dev = st.st_dev;
    t.Ino = st.st_ino;
    if (S_ISDIR(st.st_mode)) throw UsageError(option + ": " + Quote(path) + " is a folder, not a file");
    struct stat out {};
    if (stdoutFd >= 0 && ::fstat(stdoutFd, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
      // Replacing the file standard output writes to would leave the shell
      // writing into a file that is gone; it is written as standard output.
      t.How = OutputTarget::Kind::Stdout;
      return t;
    }
    if (!S_ISREG(st.st_mode)) {
      t.How = OutputTarget::Kind::Direct;
      return t;
    }
    t.Mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    throw UsageError(option + ": cannot write " + Quote(path) + ": " + std::strerror(errno));
  } else {
    t.Mode = CreationMode();
  }

  t.Final = FollowLinks(path, option);
  // The folder must exist; the resolved folder and name tell two spellings of
  // a file that does not exist yet apart.
  const std::string dir = Dir(t.Final);
  const std::string base = Base(t.Final);
  if (base.empty() || base == "." || base == "..")
    throw UsageError(option + ": " + Quote(path) + " names a folder, not a file");
  std::vector<char> real(PATH_MAX + 1);
  if (!::realpath(dir.empty() ? "." : dir.c_str(), real.data()))
    throw UsageError(option + ": cannot write " + Quote(path) + ": " + std::strerror(errno));
  struct stat ds {};
  if (::stat(real.data(), &ds) != 0 || !S_ISDIR(ds.st_mode))
    throw UsageError(option + ": cannot write " + Quote(path) + ": " + std::strerror(ENOTDIR));
  t.Resolved = std::string(real.data()) + "/" + base;
  return t;
}

std::string CheckReplaceable(const OutputTarget& t, bool force) {
  if (t.How != OutputTarget::Kind::Replace) return "";
  const std::string dir = Dir(t.Final).empty() ? std::string(".") : Dir(t.Final);
  const std::string head = t.Option + ": cannot replace " + Quote(t.Path) + ": ";
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    throw UsageError(head + "the folder " + Quote(dir) + " lets this user create no file there: " +
                     std::strerror(errno));
  struct stat st {};
  if (::stat(t.Final.c_str(), &st) != 0) return "";  // a new file
  struct stat ds {};
  const uid_t me = ::geteuid();
  if (::stat(dir.c_str(), &ds) == 0 && (ds.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && ds.st_uid != me)
    throw UsageError(head + "the folder " + Quote(dir) + " is sticky (as /tmp is) and the file belongs to another " +
                     "user, so only they may replace it");
  // The permission bits as they stand for this user, as a shell's > reads them.
  const mode_t writable = st.st_uid == me ? S_IWUSR : st.st_gid == ::getegid() ? S_IWGRP : S_IWOTH;
  const bool readOnly = (st.st_mode & writable) == 0;
  const std::string links = st.st_nlink > 1 ? " its " + std::to_string(st.st_nlink - 1) +
                                                  (st.st_nlink == 2 ? " other hard link keeps" : " other hard links keep") +
                                                  " the old contents, since the file is replaced, not rewritten"
                                            : std::string();
  if (readOnly && !force)
    throw UsageError(t.Option + ": " + Quote(t.Path) + " is read-only; give --force to replace it" +
                     (links.empty() ? std::string() : " (" + links.substr(1) + ")"));
  return links.empty() ? std::string() : t.Option + ": " + Quote(t.Path) + ":" + links;
}

bool SameFile(const OutputTarget& a, const OutputTarget& b) {
  if (a.How == OutputTarget::Kind::Stdout || b.How == OutputTarget::Kind::Stdout)
    return a.How == b.How;
  if (a.Exists != b.Exists) return false;
  return a.Exists ? a.Dev == b.Dev && a.Ino == b.Ino : a.Resolved == b.Resolved;
}

bool IsStdoutFile(int stdoutFd, const std::string& path) {
  struct stat out {}, st {};
  if (stdoutFd < 0 || ::fstat(stdoutFd, &out) != 0 || !S_ISREG(out.st_mode) || ::stat(path.c_str(), &st) != 0)
    return false;
  return out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

bool IsFile(const OutputTarget& target, const std::string& path) {
  struct stat st {};
  if (!target.Exists || ::stat(path.c_str(), &st) != 0) return false;
  return st.st_dev == target.Dev && st.st_ino == target.Ino;
}

std::string TempNameTemplate(const std::string& base, long nameMax) {
  static const std::string suffix = ".tmp.XXXXXX";
  const std::size_t room = nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
  std::size_t keep = base.size();
  if (1 + keep + suffix.size() > room) {
    keep = room > 1 + suffix.size() ? room - 1 - suffix.size() : 0;
    // Not inside a UTF-8 sequence: continuation bytes are 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string name = ".";
  name.append(base, 0, keep);
  name += suffix;
  return name;
}

// --- OutputFile -----------------------------------------------------------------------

OutputFile::OutputFile(const OutputTarget& target, std::ostream& out) : target_(target) {
  switch (target_.How) {
    case OutputTarget::Kind::Stdout:
      stream_ = &out;
      return;
    case OutputTarget::Kind::Direct: {
      // A FIFO waits here for its reader, before the run, as a shell's > does.
      const int fd = ::open(target_.Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0)
        throw UsageError(target_.Option + ": cannot write " + Quote(target_.Path) + ": " + std::strerror(errno));
      buf_ = std::make_unique<FdStreamBuf>(fd, true);
      break;
    }
    case OutputTarget::Kind::Replace: {
      const std::string dir = Dir(target_.Final);
      const long nameMax = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
      std::string tmpl = dir + TempNameTemplate(Base(target_.Final), nameMax);
      const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
      if (fd < 0)
        throw UsageError(target_.Option + ": cannot write " + Quote(target_.Path) + ": " + std::strerror(errno));
      temp_ = tmpl;
      RegisterTemp(temp_.c_str());
      // The file that is replaced keeps its permissions; a new one gets the umask's.
      if (::fchmod(fd, target_.Mode) != 0) {
        const int err = errno;
        ::close(fd);
        UnregisterTemp(temp_.c_str());
        ::unlink(temp_.c_str());
        throw UsageError(target_.Option + ": cannot write " + Quote(target_.Path) + ": " + std::strerror(err));
      }
      buf_ = std::make_unique<FdStreamBuf>(fd, true);
      break;
    }
  }
  own_ = std::make_unique<std::ostream>(buf_.get());
  stream_ = own_.get();
}

OutputFile::~OutputFile() {
  if (buf_) buf_->Close();
  if (!temp_.empty()) {
    UnregisterTemp(temp_.c_str());
    ::unlink(temp_.c_str());
  }
}

void OutputFile::Fail(const std::string& what, int err) const {
  throw std::runtime_error(target_.Option + ": cannot write " + Quote(target_.Path) + ": " +
                           (err ? std::strerror(err) : what));
}

void OutputFile::Finish() {
  if (!buf_) {
    stream_->flush();
    return;  // standard output is checked once, at the end of the program
  }
  stream_->flush();
  if (!buf_->Flush()) Fail("write error", buf_->Error());
  // A file system may report a full disk or a lost server only at sync or close.
  if (target_.How == OutputTarget::Kind::Replace && ::fdatasync(buf_->Fd()) != 0 && errno != EINVAL)
    Fail("write error", errno);
  if (!buf_->Close()) Fail("write error", buf_->Error());
}

void OutputFile::Commit() {
  if (temp_.empty()) return;
  if (std::rename(temp_.c_str(), target_.Final.c_str()) != 0) Fail("rename failed", errno);
  UnregisterTemp(temp_.c_str());
  temp_.clear();
}

void RegisterTemporary(const char* name) { RegisterTemp(name); }
void RegisterChild(pid_t pid) { child.store(pid); }
void UnregisterChild(pid_t pid) {
  pid_t expected = pid;
  child.compare_exchange_strong(expected, 0);
}
void UnregisterTemporary(const char* name) { UnregisterTemp(name); }

void InstallCleanupHandlers() {
  // Past a file-size limit (ulimit -f) a write then fails with EFBIG, which the
  // writer reports for its file and cleans up after, instead of a silent death.
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = CleanupAndReraise;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    // A signal ignored by whoever started the program (nohup) stays ignored.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace batch
