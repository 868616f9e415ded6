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

using F = DriveFigures;
constexpr DriveFigureField kFields[] = {
    {"peak_acc_m_min_s", &F::PeakAccMMinS},
    {"rms_acc_m_min_s", &F::RmsAccMMinS},
    {"peak_jerk_m_min_s2", &F::PeakJerkMMinS2},
    {"min_speed_m_min", &F::MinSpeedMMin, nullptr, 0, true},
    {"max_speed_m_min", &F::MaxSpeedMMin, nullptr, 0, true},
    {"clipped_ticks", nullptr, &F::ClippedTicks},
    {"clipped_s", &F::ClippedS},
    {"slipping_ticks", nullptr, &F::SlippingTicks},
    {"slipping_s", &F::SlippingS},
    {"over_speed_s", &F::OverSpeedS},
    {"over_acc_s", &F::OverAccS},
    {"over_jerk_s", &F::OverJerkS},
    {"over_grip_s", &F::OverGripS},
};
}  // namespace

std::span<const DriveFigureField> DriveFigureFields() { return kFields; }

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
  bool any[6] = {};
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
    const double askedAcc = (asked[i] - d.Asked) * perS_;
    const double askedJerk = (askedAcc - d.AskedAcc) * perS_;
    const bool over[4] = {
        asked[i] < lim.MinSpeedMMin - kSameSpeedMMin || asked[i] > lim.MaxSpeedMMin + kSameSpeedMMin,
        std::fabs(askedAcc) > lim.MaxAccMMinS, std::fabs(askedJerk) > lim.MaxJerkMMinS2, std::fabs(askedAcc) > grip};
    if (over[0]) f.OverSpeedS += dtS_;
    if (over[1]) f.OverAccS += dtS_;
    if (over[2]) f.OverJerkS += dtS_;
    if (over[3]) f.OverGripS += dtS_;
    any[0] = any[0] || clipped;
    any[1] = any[1] || slipped;
    for (int k = 0; k < 4; ++k) any[2 + k] = any[2 + k] || over[k];
    d.Given = given[i];
    d.Asked = asked[i];
    d.GivenAcc = acc;
    d.AskedAcc = askedAcc;
  }
  ++rows_;
  for (int k = 0; k < 6; ++k) anyRows_[k] += any[k];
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

DriveFigures DriveMeter::RunFigures() const {
  DriveFigures r;
  r.Name = "run";
  for (const DriveFigures& f : Figures()) {
    r.PeakAccMMinS = std::max(r.PeakAccMMinS, f.PeakAccMMinS);
    r.RmsAccMMinS = std::max(r.RmsAccMMinS, f.RmsAccMMinS);
    r.PeakJerkMMinS2 = std::max(r.PeakJerkMMinS2, f.PeakJerkMMinS2);
    // Without a row every drive's range is NaN, and so is the run's.
    r.MinSpeedMMin = std::isnan(r.MinSpeedMMin) ? f.MinSpeedMMin : std::min(r.MinSpeedMMin, f.MinSpeedMMin);
    r.MaxSpeedMMin = std::isnan(r.MaxSpeedMMin) ? f.MaxSpeedMMin : std::max(r.MaxSpeedMMin, f.MaxSpeedMMin);
  }
  const auto s = [this](std::uint64_t rows) { return static_cast<double>(rows) * dtS_; };
  r.ClippedTicks = anyRows_[0];
  r.SlippingTicks = anyRows_[1];
  r.ClippedS = s(anyRows_[0]);
  r.SlippingS = s(anyRows_[1]);
  r.OverSpeedS = s(anyRows_[2]);
  r.OverAccS = s(anyRows_[3]);
  r.OverJerkS = s(anyRows_[4]);
  r.OverGripS = s(anyRows_[5]);
  return r;
}

}  // namespace batch
