#include "batch/trace.h"

#include <cctype>

#include "batch/parse.h"

namespace batch {

std::vector<std::int32_t> ReadTrace(std::istream& in, const std::string& name) {
  constexpr std::int64_t kMaxMm = 999999;
  std::vector<std::int32_t> out;
  std::string chunk;
  std::size_t lineNo = 0;
  bool seenContent = false;
  auto line = [&](std::string_view text) {
    ++lineNo;
    const auto b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return;
    const auto e = text.find_last_not_of(" \t");
    text = text.substr(b, e - b + 1);
    const bool first = !seenContent;
    seenContent = true;
    // A header names the column; anything that starts like a number is data, so
    // a typo in the first distance is not taken for a header.
    const unsigned char c0 = static_cast<unsigned char>(text.front());
    if (first && !std::isdigit(c0) && c0 != '+' && c0 != '-' && c0 != '.') return;
    const auto v = ParseInt(text);
    if (!v || *v < 1 || *v > kMaxMm)
      throw UsageError(name + ":" + std::to_string(lineNo) + ": " + Quote(text) +
                       " is not a distance in whole mm from 1 to " + std::to_string(kMaxMm));
    out.push_back(static_cast<std::int32_t>(*v));
  };
  // Lines end in LF, CR LF or a lone CR (old Mac files): a CR ends a line
  // unless an LF follows it.
  while (std::getline(in, chunk)) {
    if (lineNo == 0 && chunk.rfind("\xEF\xBB\xBF", 0) == 0) chunk.erase(0, 3);
    std::string_view rest(chunk);
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    for (;;) {
      const auto cr = rest.find('\r');
      line(rest.substr(0, cr));
      if (cr == std::string_view::npos) break;
      rest.remove_prefix(cr + 1);
    }
  }
  if (in.bad()) throw UsageError(name + ": read error after line " + std::to_string(lineNo));
  if (out.empty()) throw UsageError(name + ": no distances in the file");
  return out;
}

}  // namespace batch
