#pragma once
/// The line file: a LineDescription as JSON (docs/formats.md, "Line files"),
/// read and written by the description's own list of keys.

#include <string>
#include <string_view>

#include "sim/line.h"

/// The description a JSON text gives; throws LineError (not JSON, a key
/// unknown or given twice, no `format` or another one, a wrong type, a value
/// out of its bounds, a list of the wrong length), the message naming the key.
/// A key left out keeps the window's start-up value.
LineDescription LineFromJson(std::string_view text);
/// The JSON text of `line` with every key, numbers in the shortest form that
/// reads back to the same bits, a missing limit as null; ends with a newline.
std::string LineToJson(const LineDescription& line);

/// LineFromJson of a file's text; the message starts with the file's name.
LineDescription ReadLineFile(const std::string& path);
