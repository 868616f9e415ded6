#pragma once
/// The summary of one run as JSON.

#include <ostream>

#include "batch/run.h"

namespace batch {

/// The settings and the summary as one JSON object.
void WriteJson(std::ostream& out, const RunOptions& opt, const Summary& s);

}  // namespace batch
