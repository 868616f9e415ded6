#pragma once
/// Number texts as the window shows them, and the reading of an entry field.
///
/// Rounding is to nearest with halves away from zero, applied to the shortest
/// decimal text that reads back as the same double, so 2.675 shows as 2.68 with
/// two decimals although its binary value lies just below. NaN and the
/// infinities give "NAN", "INF" and "-INF". There is no digit grouping.

#include <cstdint>
#include <string>
#include <string_view>

namespace numtext {

/// The decimal separator of every number text; read from the user's locale once
/// at start-up by the program, "." until then. Tests set it.
void SetDecimalSeparator(std::string separator);
const std::string& DecimalSeparator();

/// Plain decimal form of a whole number, with a minus sign when negative.
std::string IntToText(std::int64_t value);

/// General format: at most `precision` significant digits (1..18), no trailing
/// zeros, no separator when the rounded value is whole. Plain notation when the
/// integer part has at most `precision` digits and the magnitude is at least
/// 0.00001; otherwise scientific: mantissa, "E", a sign, the exponent padded with
/// zeros to `expDigits` (1..6) digits. 1234567 with (6, 6) gives 1.23457E+000006.
std::string FormatGeneral(double value, int precision, int expDigits);

/// Fixed format: rounded to `precision` significant digits (1..18) and then shown
/// with exactly `decimals` digits (0..18) after the separator, at least one before
/// it. An integer part of more than `precision` digits falls back to scientific
/// notation with at least one exponent digit.
std::string FormatFixed(double value, int precision, int decimals);

/// Reads an entry field: an optional sign and decimal digits, nothing else. An
/// empty text, any other character (blanks included) or a value outside the
/// signed 32-bit range gives `fallback`.
std::int32_t TextToIntDef(std::string_view text, std::int32_t fallback);
/// Whether TextToIntDef would read the text rather than fall back.
bool IsIntText(std::string_view text);

}  // namespace numtext
