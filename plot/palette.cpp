/*
 * Stateless helpers that turn series indexes, scale positions and numbers into what a picture
 * shows. Colour and dash both derive from the same series index, and colour differences are
 * measured after conversion to Lab. Percent chooses the number of decimals and leaves the trimming
 * to Trimmed.
 */
#include "plot/palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace batchplot {

namespace {

constexpr std::array<QRgb, kPaletteSize> kPalette = {
    qRgb(0, 0, 0),       qRgb(230, 159, 0),   qRgb(86, 180, 233),  qRgb(0, 158, 115),
    qRgb(213, 94, 0),    qRgb(0, 114, 178),   qRgb(204, 121, 167), qRgb(153, 153, 51),
    qRgb(136, 34, 85),   qRgb(136, 136, 136), qRgb(51, 34, 136)};

struct Lab {
  double L, A, B;
};

// Undoes the sRGB gamma, goes to XYZ relative to the D65 white point, then to Lab; white comes out
// near L 100 with A and B near 0.
Lab ToLab(const QColor& c) {
  const auto lin = [](double u) { return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4); };
  const double r = lin(c.redF()), g = lin(c.greenF()), b = lin(c.blueF());
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

}  // namespace

QColor PaletteColour(std::size_t i) { return QColor(kPalette[i % kPaletteSize]); }

Qt::PenStyle PaletteDash(std::size_t i) {
  // Indexes 0 to 10 are solid, 11 is dashed in the colour of 0, and from 44 on the pairs repeat.
  constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
  return kStyles[(i / kPaletteSize) % std::size(kStyles)];
}

QColor SequentialColour(double f) {
  // Viridis at nine even steps; between them the steps are short enough for a straight blend.
  static constexpr std::array<QRgb, 9> kStops = {qRgb(68, 1, 84),    qRgb(71, 44, 122),  qRgb(59, 81, 139),
                                                 qRgb(44, 113, 142), qRgb(33, 144, 141), qRgb(39, 173, 129),
                                                 qRgb(92, 200, 99),  qRgb(170, 220, 50), qRgb(253, 231, 37)};
  f = std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0) * (kStops.size() - 1);
  // An input of 1 has become 8 here; the cap at 7 keeps i + 1 inside the table, and t = 1 then
  // gives the last stop.
  const std::size_t i = std::min<std::size_t>(kStops.size() - 2, static_cast<std::size_t>(f));
  const double t = f - static_cast<double>(i);
  const QColor a(kStops[i]), b(kStops[i + 1]);
  const auto mix = [t](int u, int v) { return static_cast<int>(std::lround(u + (v - u) * t)); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

double ColourDistance(const QColor& a, const QColor& b) {
  const Lab p = ToLab(a), q = ToLab(b);
  return std::hypot(p.L - q.L, p.A - q.A, p.B - q.B);
}

QString Trimmed(double v, int decimals) {
  if (!std::isfinite(v)) return QStringLiteral("\u2013");
  QString s = QString::number(v, 'f', std::max(0, decimals));
  // Without a point the zeros count: 80 must not become 8.
  if (s.contains('.')) {
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
  }
  // -0.04 at one decimal prints as "-0.0", which the trimming leaves as "-0".
  if (s == "-0") s = "0";
  return s;
}

QString Percent(double share) {
  if (!std::isfinite(share)) return QStringLiteral("\u2013");
  const double pc = share * 100;
  for (int d = 1; d < 4; ++d) {
    const QString t = QString::number(pc, 'f', d);
    const double shown = t.toDouble();
    // A share of 0.9996 would show as 100.0, so the loop goes on and two decimals give 99.96.
    if ((shown >= 100 && pc < 100) || (shown <= 0 && pc > 0)) continue;
    return Trimmed(pc, d);
  }
  return Trimmed(pc, 4);
}

}  // namespace batchplot
