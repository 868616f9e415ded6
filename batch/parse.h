#pragma once
/// What the command line and the input files have in common: the program's
/// exit statuses, the error for a user's mistake, and the readers of
/// whole and decimal numbers.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace batch {

/// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  ///< the run or writing its results failed
inline constexpr int kExitUsage = 2;    ///< bad option, bad trace line, unwritable output
/// The sweep file is written, but some combinations have no figures (status
/// skipped or failed, with the reason in the row).
inline constexpr int kExitSkipped = 3;

/// A mistake in the command line or in an input file. The text names the
/// option, or the file and line; the program exits with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A whole number: one optional sign, then digits. One whose digits are fine
/// but that does not fit in 64 bits is told apart from text that is no number.
struct IntText {
  std::optional<std::int64_t> Value;
  bool TooLarge = false;  ///< digits only, beyond 64 bits
  bool Negative = false;  ///< of a TooLarge number
};
IntText ParseIntText(std::string_view text);
/// ParseIntText's value; nullopt for anything else.
std::optional<std::int64_t> ParseInt(std::string_view text);
/// A decimal number in the C locale's form whatever the user's locale is;
/// nullopt for anything else and for infinities. `tooLarge` is set for a
/// well-formed number beyond the range of a double.
std::optional<double> ParseReal(std::string_view text, bool* tooLarge = nullptr);
/// The text in double quotes, for messages, with the bytes that would cut a
/// message short (NUL) or move the terminal's cursor (CR and the other control
/// bytes) written as escapes.
std::string Quote(std::string_view s);

}  // namespace batch
