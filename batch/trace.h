#pragma once
/// A recorded trace of input distances.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace batch {

/// One distance in whole mm per line; blank lines and a first line that is not
/// a number (a header) are skipped. `name` is the file's name in the messages.
/// Throws UsageError "NAME:LINE: ..." at the first bad line.
std::vector<std::int32_t> ReadTrace(std::istream& in, const std::string& name);

}  // namespace batch
