#pragma once
/// The colours and scales every picture draws with, so that the run pictures
/// and the sweep pictures read alike.

#include <QColor>
#include <QString>

#include <cstddef>

namespace batchplot {

/// Colours told apart by colour-blind eyes too (after Okabe and Ito, with
/// darker additions), far apart from each other and from white.
inline constexpr std::size_t kPaletteSize = 11;
QColor PaletteColour(std::size_t i);
/// Solid for the first round of the palette, then dashed, dotted, ...: a
/// series past the palette's end is still told from the one of its colour.
Qt::PenStyle PaletteDash(std::size_t i);

/// A perceptually uniform scale from dark blue (0) to yellow (1), readable in grey too.
QColor SequentialColour(double f);

/// The difference between two colours as the eye sees it (CIE76 in CIELAB).
double ColourDistance(const QColor& a, const QColor& b);

/// A number with `decimals` at most, without trailing zeros ("0.25", "80", "0").
QString Trimmed(double v, int decimals);

/// A share (0..1) as a percentage with one decimal, or more where one would
/// round a share short of 100 % (or above 0) to 100 (or 0).
QString Percent(double share);

}  // namespace batchplot
