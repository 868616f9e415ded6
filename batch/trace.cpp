#include "batch/trace.h"

#include <cctype>

#include "batch/parse.h"

namespace batch {

std::vector<std::int32_t> ReadTrace(std::istream& in, const std::string& name) {
  constexpr std::int64_t kMaxMm = 999999;
  std::vector<std::int32_t> out;
  std::string line;
  std::size_t lineNo = 0;
  bool seenContent = false;
  while (std::getline(in, line)) {
    ++lineNo;
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    const auto b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos) continue;
    const auto e = line.find_last_not_of(" \t\r");
    const std::string_view text = std::string_view(line).substr(b, e - b + 1);
    const bool first = !seenContent;
    seenContent = true;
    // A header names the column; anything that starts like a number is data, so
    // a typo in the first distance is not taken for a header.
    const unsigned char c0 = static_cast<unsigned char>(text.front());
    if (first && !std::isdigit(c0) && c0 != '+' && c0 != '-' && c0 != '.') continue;
    const auto v = ParseInt(text);
    if (!v || *v < 1 || *v > kMaxMm)
      throw UsageError(name + ":" + std::to_string(lineNo) + ": " + Quote(text) +
                       " is not a distance in whole mm from 1 to " + std::to_string(kMaxMm));
    out.push_back(static_cast<std::int32_t>(*v));
  }
  if (in.bad()) throw UsageError(name + ": read error after line " + std::to_string(lineNo));
  if (out.empty()) throw UsageError(name + ": no distances in the file");
  return out;
}

}  // namespace batch
