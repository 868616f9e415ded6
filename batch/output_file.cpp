#include "batch/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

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

}  // namespace

AtomicFile::AtomicFile(std::string path, const std::string& option) : path_(std::move(path)) {
  const auto slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  if (base.empty()) throw UsageError(option + ": " + Quote(path_) + " names a folder, not a file");
  std::string tmpl = dir + "." + base + ".tmp.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const int fd = ::mkstemp(buf.data());
  if (fd < 0) throw UsageError(option + ": cannot write " + Quote(path_) + ": " + std::strerror(errno));
  ::fchmod(fd, CreationMode());
  ::close(fd);
  temp_.assign(buf.data());
  stream_.open(temp_, std::ios::binary | std::ios::trunc);
  if (!stream_) {
    std::remove(temp_.c_str());
    throw UsageError(option + ": cannot write " + Quote(path_));
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_) {
    stream_.close();
    std::remove(temp_.c_str());
  }
}

void AtomicFile::Finish() {
  if (stream_.is_open()) {
    stream_.flush();
    const bool ok = static_cast<bool>(stream_);
    stream_.close();
    if (!ok || stream_.fail()) throw std::runtime_error("cannot write " + Quote(path_));
  }
}

void AtomicFile::Rename() {
  if (std::rename(temp_.c_str(), path_.c_str()) != 0)
    throw std::runtime_error("cannot write " + Quote(path_) + ": " + std::strerror(errno));
  committed_ = true;
}

}  // namespace batch
