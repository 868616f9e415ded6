/// The picture description as the drawing program reads it, on arbitrary
/// text: it is read or refused with std::runtime_error, never anything else,
/// and what is read writes back to a text that reads as the same picture.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/picture.h"

namespace {

template <class Picture, class Read>
void Check(const std::string& text, Read read) {
  Picture pic;
  try {
    pic = read(text);
  } catch (const std::runtime_error&) {
    return;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "picture finding: refused with %s, not std::runtime_error\n", e.what());
    std::abort();
  }
  std::ostringstream once, twice;
  batch::WritePicture(once, pic);
  batch::WritePicture(twice, read(once.str()));
  if (once.str() != twice.str()) {
    std::fprintf(stderr, "picture finding: written, read and written again it changed\n%s\n%s\n", once.str().c_str(),
                 twice.str().c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check<batch::RunPicture>(text, batch::ReadRunPicture);
  Check<std::vector<batch::RunPicture>>(text, batch::ReadComparePicture);
  Check<batch::SweepPicture>(text, batch::ReadSweepPicture);
  return 0;
}
