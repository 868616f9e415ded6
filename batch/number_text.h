#pragma once
/// Numbers in the batch tool's files and messages.

#include <string>

namespace batch {

/// Shortest text that reads back as the same value; "" for NaN and infinities.
std::string Num(double v);

}  // namespace batch
