#pragma once
/// Where the batch tool's results go. A regular file is written whole: under a
/// temporary name beside it, renamed over it at the end, with the old file's
/// permissions. A device, a FIFO, a socket and standard output are written
/// directly, since they cannot be replaced. A symbolic link is followed: its
/// target is the file written, the link stays. Every write and every close is
/// checked and the reason (errno) of a failure is kept for the message.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace batch {

/// A stream buffer on a file descriptor. Unlike a file stream it keeps the
/// errno of the first write that failed, and a failed close counts too.
class FdStreamBuf final : public std::streambuf {
 public:
  /// `fd` is closed by Close or the destructor when `owned`.
  FdStreamBuf(int fd, bool owned);
  ~FdStreamBuf() override;
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

  /// Writes out what is buffered; false on failure (Error says why).
  bool Flush();
  /// Flushes and, when owned, closes; false when anything failed so far.
  bool Close();
  /// errno of the first failure; 0 while everything went out.
  int Error() const { return error_; }
  int Fd() const { return fd_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool WriteAll(const char* data, std::size_t size);
  int fd_;
  bool owned_;
  int error_ = 0;
  std::vector<char> buf_;
};

/// What an output name turned out to be, before anything is written.
struct OutputTarget {
  enum class Kind {
    Replace,  ///< a regular file, new or existing: temporary name, then rename
    Direct,   ///< a device, FIFO or socket: opened and written in place
    Stdout,   ///< "-", or a name for the file that standard output already is
  };
  Kind How = Kind::Replace;
  std::string Option;  ///< "--items-csv" ..., for the messages
  std::string Path;    ///< as given
  std::string Final;   ///< Replace: the file renamed over (a link's target); else Path
  mode_t Mode = 0;     ///< Replace: permissions of the file written
  /// The same file whatever its spelling: device and inode when it exists, the
  /// resolved path when it does not.
  bool Exists = false;
  dev_t Dev = 0;
  ino_t Ino = 0;
  std::string Resolved;
};

/// Looks at `path` for `option` without creating anything: a folder, a name
/// ending in "/" and a folder that does not exist are refused (UsageError).
/// `stdoutFd` is standard output's descriptor (-1: none to compare with).
OutputTarget ResolveOutput(const std::string& path, const std::string& option, int stdoutFd);

/// Whether `t` can be replaced once the run is over, looked at before it: a
/// folder that lets this user create no file, or a sticky folder (as /tmp)
/// whose file belongs to another user, would fail only at the rename; a
/// read-only file is refused unless `force`, as a shell's > refuses it. Throws
/// UsageError. Returns a warning for a file with other hard links, which keep
/// the old contents (it is replaced, not rewritten); "" for none.
std::string CheckReplaceable(const OutputTarget& t, bool force);

/// True when the two name the same file.
bool SameFile(const OutputTarget& a, const OutputTarget& b);
/// True when `stdoutFd` is the regular file at `path`.
bool IsStdoutFile(int stdoutFd, const std::string& path);
/// True when `target` is the file at `path` (which exists).
bool IsFile(const OutputTarget& target, const std::string& path);

/// One open output. Replace targets live under their temporary name until
/// Commit; a file that is not committed is removed, also when a signal ends the
/// program (see InstallCleanupHandlers).
class OutputFile {
 public:
  /// Creates the temporary file or opens the target; `out` is where Stdout
  /// targets write. Throws UsageError when it cannot (nothing has run yet).
  OutputFile(const OutputTarget& target, std::ostream& out);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& Stream() { return *stream_; }
  const OutputTarget& Target() const { return target_; }
  const std::string& TempPath() const { return temp_; }
  /// Flushes and closes; throws std::runtime_error with the reason when the
  /// data did not all go out. Standard output is only flushed.
  void Finish();
  /// Renames the temporary file over the final name.
  void Commit();

 private:
  [[noreturn]] void Fail(const std::string& what, int err) const;
  OutputTarget target_;
  std::string temp_;  ///< Replace: the temporary file, "" once committed
  std::unique_ptr<FdStreamBuf> buf_;
  std::unique_ptr<std::ostream> own_;
  std::ostream* stream_ = nullptr;
};

/// The longest temporary name beside `base` that fits a file name of
/// `nameMax` bytes: "." + base (cut at a character boundary) + ".tmp.XXXXXX".
std::string TempNameTemplate(const std::string& base, long nameMax);

/// A temporary file of the program's own (the picture's data) that a signal
/// removes too; `name` must stay valid until it is unregistered.
void RegisterTemporary(const char* name);
void UnregisterTemporary(const char* name);

/// A child process (the drawing program) that a signal ends too, with its
/// process group, before the temporary files are removed.
void RegisterChild(pid_t pid);
void UnregisterChild(pid_t pid);

/// SIGXFSZ is ignored, so that a file-size limit is a write error. SIGINT,
/// SIGTERM, SIGHUP and SIGPIPE end the registered child, remove every
/// temporary file still open, then end the program by the same signal (status
/// 128 + signal to a shell).
/// Called once by the program's main.
void InstallCleanupHandlers();

}  // namespace batch
