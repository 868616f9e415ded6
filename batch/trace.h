#pragma once
/// A recorded trace of input distances.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace batch {

/// One distance in whole mm per line; blank lines and a first line that is not
/// a number (a header) are skipped. `name` is the file's name in the messages.
/// Throws UsageError "NAME:LINE: ..." at the first bad line, or at a line
/// longer than `maxLineBytes`, quoting only a short start of it.
inline constexpr std::size_t kMaxTraceLineBytes = 4096;
std::vector<std::int32_t> ReadTrace(std::istream& in, const std::string& name,
                                    std::size_t maxLineBytes = kMaxTraceLineBytes);

}  // namespace batch
