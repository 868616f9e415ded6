#pragma once
/// The text of the progress bar, fitted to the terminal it is drawn on.

#include <string>

namespace batch {

/// The width of the terminal on file descriptor `fd` in columns: the
/// terminal's own size, else $COLUMNS, else 80; 0 when `fd` is no terminal,
/// which means: draw nothing.
int TerminalColumns(int fd);

/// One state of the bar for a terminal `columns` wide, without the carriage
/// return: "LABEL [####....] 45%  12 s, about 15 s left". It stays below
/// `columns` (writing the last column makes some terminals wrap): the estimate
/// goes first, then the label, then the time, while the bar keeps 20 of its up
/// to 40 cells; then the bar shrinks to 10 cells, then only the share is left;
/// "" when not even that fits.
std::string ProgressLine(const std::string& label, double fraction, double elapsedS, int columns);

}  // namespace batch
