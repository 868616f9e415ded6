#pragma once
/// Output files that appear only complete.

#include <fstream>
#include <ostream>
#include <string>

namespace batch {

/// A file written under a temporary name in its final folder and renamed over
/// the final name by Rename; dropped without a trace otherwise.
class AtomicFile {
 public:
  /// Creates the temporary file; `option` names the file in a UsageError.
  AtomicFile(std::string path, const std::string& option);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::ostream& Stream() { return stream_; }
  const std::string& TempPath() const { return temp_; }
  const std::string& Path() const { return path_; }
  /// Closes the stream so that something else can write the file by its name.
  void CloseStream() { stream_.close(); }
  /// Flushes and closes; throws std::runtime_error when the data did not all go out.
  void Finish();
  void Rename();

 private:
  std::string path_, temp_;
  std::ofstream stream_;
  bool committed_ = false;
};

}  // namespace batch
