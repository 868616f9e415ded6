/// The line file on arbitrary input: it either gives a description that
/// passes CheckLine and writes out to a text that reads back to the same
/// description and the same text, or a LineError; nothing else escapes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/line_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LineDescription line;
  try {
    line = LineFromJson(text);
  } catch (const LineError&) {
    return 0;
  }
  CheckLine(line);
  const std::string written = LineToJson(line);
  const LineDescription again = LineFromJson(written);
  if (!(again == line) || LineToJson(again) != written) {
    std::fprintf(stderr, "line file finding: written text reads back otherwise:\n%s\n", written.c_str());
    std::abort();
  }
  return 0;
}
