#pragma once
/// A recorded trace of input distances, with the items' lengths and the empty places where it gives them.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace batch {

/// What trace lines give beside their distances, one a line once any line
/// gives some; empty for a trace of distances alone.
struct TraceMarks {
  std::vector<double> LengthsMm;   ///< the item's length at that place, mm; NaN: none given
  std::vector<std::uint8_t> Empty;  ///< 1: the place stays empty (`missing`)
};

/// One place per line: a distance in whole mm from the place before, then
/// optionally a comma and the item's length in mm or `missing` for a place
/// left empty. Blank lines and a first line that is not a number (a header)
/// are skipped. `name` is the file's name in the messages. Throws UsageError
/// "NAME:LINE: ..." at the first bad line, or at a line longer than
/// `maxLineBytes`, quoting only a short start of it.
inline constexpr std::size_t kMaxTraceLineBytes = 4096;
std::vector<std::int32_t> ReadTrace(std::istream& in, const std::string& name, TraceMarks& marks,
                                    std::size_t maxLineBytes = kMaxTraceLineBytes);
}  // namespace batch
