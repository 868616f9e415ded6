#pragma once
/// Which build of Quillmere this is, for every program's --version.

#include <string>

namespace command {

/// The project's version, e.g. "0.3".
const char* Version();
/// "PROGRAM VERSION (BUILD, commit COMMIT)": the build type and the source
/// commit as the configure found it ("unknown" outside a git checkout).
std::string VersionText(const std::string& program);

}  // namespace command
