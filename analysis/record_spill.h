#pragma once
/// The records of the items that left, kept in order in an unnamed temporary
/// file rather than in memory: a window left running for days keeps every
/// record for its items file while its memory stays flat (the disk takes
/// sizeof(ItemRecord), 40 bytes, an item; a simulated day at the start-up
/// settings is about 216 000 items, 9 MB).

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/run.h"

namespace batch {

class RecordSpill {
 public:
  /// Opens the file in the system's temporary folder; it is gone when the
  /// spill is, whatever way the program ends. A file that cannot be opened or
  /// written makes the spill lost (Lost()), never partial without saying so.
  RecordSpill();
  ~RecordSpill();
  RecordSpill(const RecordSpill&) = delete;
  RecordSpill& operator=(const RecordSpill&) = delete;

  /// Adds the record that comes after the last one (number Count() + 1).
  void Add(const ItemRecord& r);
  /// Forgets every record: a new run.
  void Clear();
  /// Records added since the last Clear.
  std::uint64_t Count() const { return written_ + buffer_.size(); }
  /// Whether some record could not be kept (the file could not be opened or written).
  bool Lost() const { return lost_; }
  /// Calls `fn(number, record)` for each record numbered `from` (from 1) on, in
  /// order. Throws std::runtime_error when the file cannot be read back.
  void ForEach(std::uint64_t from, const std::function<void(std::uint64_t, const ItemRecord&)>& fn) const;

 private:
  static constexpr std::size_t kBufferRecords = 4096;
  void WriteBuffer();

  int fd_ = -1;
  std::vector<ItemRecord> buffer_;  ///< the newest records, not yet in the file
  std::uint64_t written_ = 0;       ///< records in the file
  bool lost_ = false;
};

}  // namespace batch
