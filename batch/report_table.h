#pragma once
/// The summary of one run as a table for people.

#include <ostream>

#include "batch/run.h"

namespace batch {

/// The settings and the summary as an aligned table for people.
void WriteTable(std::ostream& out, const RunOptions& opt, const Summary& s);

}  // namespace batch
