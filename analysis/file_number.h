#pragma once
/// Numbers as they go into the CSV and JSON files: rounded to a fixed
/// resolution, so that float noise of a sum of steps (200.0000000000046,
/// 4.6e-12) does not show, and in the shortest text at that resolution.

#include <string>

namespace batch {

/// Every real number in a file is rounded to this many decimals of its unit
/// (1e-6 mm, 1e-6 s, 1e-6 m/min, 1e-6 of a share).
inline constexpr int kFileDecimals = 6;

/// `v` rounded to kFileDecimals, plain notation, no trailing zeros, no point
/// for a whole number, never "-0"; "" for NaN and infinities (an empty field).
std::string FileNum(double v);

}  // namespace batch
