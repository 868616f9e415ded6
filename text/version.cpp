/*
 * Builds the --version line from macros fixed at compile time, putting "no build type" for an
 * empty one.
 */
#include "text/version.h"

namespace command {

const char* Version() { return QUILLMERE_VERSION; }

std::string VersionText(const std::string& program) {
  const std::string build = QUILLMERE_BUILD_TYPE;
  return program + " " + QUILLMERE_VERSION + " (" + (build.empty() ? "no build type" : build) + ", commit " +
         QUILLMERE_COMMIT + ")\n";
}

}  // namespace command
