#include "analysis/drive_meter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "sim/simulation.h"

namespace batch {

namespace {
/// Speeds closer than this count as the same, m/min: ten times the files'
/// resolution, so every count can be had again from a speeds file.
constexpr double kSameSpeedMMin = 1e-5;
}  // namespace

DriveMeter::DriveMeter(const LineDescription& line, std::vector<std::string> names)
    : line_(line), dtS_(line.CycleMs / 1000.0), perS_(1000.0 / line.CycleMs), drives_(line.Drives.size()),
      grip_(line.GripMu ? GripAccMMinS(*line.GripMu) : DriveLimits::kNone) {
  if (names.size() != drives_.size()) throw std::invalid_argument("one name a drive");
  for (std::size_t i = 0; i < drives_.size(); ++i) drives_[i].F.Name = std::move(names[i]);
}

void DriveMeter::Row(const std::vector<double>& given, const std::vector<double>& asked,
                     const std::vector<std::uint8_t>& slipping) {
  if (given.size() != drives_.size() || asked.size() != drives_.size())
    throw std::invalid_argument("one speed a drive");
  const double grip = grip_;
  bool anyClipped = false, anySlipping = false;
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    Drive& d = drives_[i];
    const DriveLimits& lim = line_.Drives[i];
    DriveFigures& f = d.F;
    const double acc = (given[i] - d.Given) * perS_;
    const double jerk = (acc - d.GivenAcc) * perS_;
    f.PeakAccMMinS = std::max(f.PeakAccMMinS, std::fabs(acc));
    f.PeakJerkMMinS2 = std::max(f.PeakJerkMMinS2, std::fabs(jerk));
    d.SumAcc2 += acc * acc;
    f.MinSpeedMMin = rows_ == 0 ? given[i] : std::min(f.MinSpeedMMin, given[i]);
    f.MaxSpeedMMin = rows_ == 0 ? given[i] : std::max(f.MaxSpeedMMin, given[i]);
    const bool clipped = std::fabs(given[i] - asked[i]) > kSameSpeedMMin;
    const bool slipped = i < slipping.size() && slipping[i] != 0;
    f.ClippedTicks += clipped;
    f.SlippingTicks += slipped;
    anyClipped = anyClipped || clipped;
    anySlipping = anySlipping || slipped;
    const double askedAcc = (asked[i] - d.Asked) * perS_;
    const double askedJerk = (askedAcc - d.AskedAcc) * perS_;
    if (asked[i] < lim.MinSpeedMMin - kSameSpeedMMin || asked[i] > lim.MaxSpeedMMin + kSameSpeedMMin)
      f.OverSpeedS += dtS_;
    if (std::fabs(askedAcc) > lim.MaxAccMMinS) f.OverAccS += dtS_;
    if (std::fabs(askedJerk) > lim.MaxJerkMMinS2) f.OverJerkS += dtS_;
    if (std::fabs(askedAcc) > grip) f.OverGripS += dtS_;
    d.Given = given[i];
    d.Asked = asked[i];
    d.GivenAcc = acc;
    d.AskedAcc = askedAcc;
  }
  ++rows_;
  run_.ClippedTicks += anyClipped;
  run_.SlippingTicks += anySlipping;
}

void DriveMeter::Row(const Simulation& sim) {
  const std::size_t n = sim.SimRolls->Count();
  given_.resize(n);
  for (std::size_t i = 0; i < n; ++i) given_[i] = sim.SimRolls->At(i)->GetDriveSpeed();
  Row(given_, sim.AskedSpeeds(), sim.Slipping());
}

std::vector<DriveFigures> DriveMeter::Figures() const {
  std::vector<DriveFigures> out;
  for (const Drive& d : drives_) {
    DriveFigures f = d.F;
    f.RmsAccMMinS = rows_ ? std::sqrt(d.SumAcc2 / static_cast<double>(rows_)) : 0.0;
    f.ClippedS = static_cast<double>(f.ClippedTicks) * dtS_;
    f.SlippingS = static_cast<double>(f.SlippingTicks) * dtS_;
    out.push_back(f);
  }
  return out;
}

DriveRunFigures DriveMeter::RunFigures() const {
  DriveRunFigures r = run_;
  for (const Drive& d : drives_) {
    r.PeakAccMMinS = std::max(r.PeakAccMMinS, d.F.PeakAccMMinS);
    r.PeakJerkMMinS2 = std::max(r.PeakJerkMMinS2, d.F.PeakJerkMMinS2);
  }
  r.ClippedS = static_cast<double>(r.ClippedTicks) * dtS_;
  r.SlippingS = static_cast<double>(r.SlippingTicks) * dtS_;
  return r;
}

}  // namespace batch
