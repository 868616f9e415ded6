/*
 * Keeps item records in order while holding less than one full buffer of them in memory between
 * calls. Add gathers records, WriteBuffer appends a full buffer to a temporary file, and ForEach
 * reads the file back in chunks, then goes on with what is still buffered. Record n starts n - 1
 * records into the file, so no index is needed. Failures on the way in only set lost_; ForEach
 * turns them into an exception.
 */
#include "analysis/record_spill.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace batch {

static_assert(std::is_trivially_copyable_v<ItemRecord>, "records go to the file as their bytes");

namespace {
std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}
}  // namespace

RecordSpill::RecordSpill() {
  buffer_.reserve(kBufferRecords);
  // Unnamed from the start where the system can; else named, then unlinked at once.
#ifdef O_TMPFILE
  fd_ = ::open(TempFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
#endif
  // Also reached when the folder's file system refuses O_TMPFILE. mkostemp fills in the X's in
  // place, so name is then the path to unlink, and the open descriptor keeps the file usable.
  if (fd_ < 0) {
    std::string name = TempFolder() + "/quillmere-records-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  lost_ = fd_ < 0;
}

RecordSpill::~RecordSpill() {
  if (fd_ >= 0) ::close(fd_);
}

void RecordSpill::WriteBuffer() {
  if (buffer_.empty()) return;
  const char* p = reinterpret_cast<const char*>(buffer_.data());
  std::size_t left = buffer_.size() * sizeof(ItemRecord);
  auto at = static_cast<off_t>(written_ * sizeof(ItemRecord));
  while (left > 0 && fd_ >= 0) {
    // pwrite may take fewer bytes than asked, so the loop carries on from where it stopped.
    const ssize_t n = ::pwrite(fd_, p, left, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  if (left > 0) lost_ = true;
  // Numbers keep counting either way, so the records after a loss keep theirs.
  written_ += buffer_.size();
  buffer_.clear();
}

void RecordSpill::Add(const ItemRecord& r) {
  buffer_.push_back(r);
  if (buffer_.size() >= kBufferRecords) WriteBuffer();
}

void RecordSpill::Clear() {
  buffer_.clear();
  written_ = 0;
  // Clearing forgives a failed write, but a spill that never got a file stays lost.
  lost_ = fd_ < 0;
  if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) lost_ = true;
}

void RecordSpill::ForEach(std::uint64_t from, const std::function<void(std::uint64_t, const ItemRecord&)>& fn) const {
  if (lost_)
    throw std::runtime_error(fd_ < 0 ? "no temporary file for the item records could be made"
                                     : "some item records could not be written to their temporary file");
  if (from < 1) from = 1;
  std::vector<ItemRecord> chunk(kBufferRecords);
  for (std::uint64_t n = from; n <= written_;) {
    // With 8192 records written and from = 5000, the only chunk holds 8192 - 5000 + 1 = 3193
    // records.
    const std::uint64_t count = std::min<std::uint64_t>(kBufferRecords, written_ - n + 1);
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(ItemRecord);
    char* p = reinterpret_cast<char*>(chunk.data());
    std::size_t got = 0;
    while (got < bytes) {
      const ssize_t k = ::pread(fd_, p + got, bytes - got, static_cast<off_t>((n - 1) * sizeof(ItemRecord) + got));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) throw std::runtime_error(std::string("the kept item records cannot be read back: ") +
                                           (k < 0 ? std::strerror(errno) : "the file is shorter than written"));
      got += static_cast<std::size_t>(k);
    }
    for (std::uint64_t i = 0; i < count; ++i) fn(n + i, chunk[static_cast<std::size_t>(i)]);
    n += count;
  }
  for (std::size_t i = 0; i < buffer_.size(); ++i) {
    const std::uint64_t n = written_ + 1 + i;
    if (n >= from) fn(n, buffer_[i]);
  }
}

}  // namespace batch
