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
    {"peak_acc_m_min_s", "m/min per s", &F::PeakAccMMinS},
    {"rms_acc_m_min_s", "m/min per s", &F::RmsAccMMinS},
    {"peak_jerk_m_min_s2", "m/min per s^2", &F::PeakJerkMMinS2},
    {"min_speed_m_min", "m/min", &F::MinSpeedMMin, nullptr, 0, true},
    {"max_speed_m_min", "m/min", &F::MaxSpeedMMin, nullptr, 0, true},
    {"clipped_ticks", "", nullptr, &F::ClippedTicks},
    {"clipped_s", "s", &F::ClippedS},
    {"slipping_ticks", "", nullptr, &F::SlippingTicks},
    {"slipping_s", "s", &F::SlippingS},
    {"sliding_ticks", "", nullptr, &F::SlidingTicks},
    {"sliding_s", "s", &F::SlidingS},
    {"over_speed_s", "s", &F::OverSpeedS},
    {"over_acc_s", "s", &F::OverAccS},
    {"over_jerk_s", "s", &F::OverJerkS},
    {"over_grip_s", "s", &F::OverGripS},
};
}  // namespace

std::span<const DriveFigureField> DriveFigureFields() { return kFields; }

DriveMeter::DriveMeter(const LineDescription& line, std::vector<std::string> names)
    : line_(line), dtS_(line.CycleMs / 1000.0), perS_(1000.0 / line.CycleMs), drives_(line.Drives.size()),
      grip_(line.GripMu ? GripAccMMinS(*line.GripMu) : DriveLimits::kNone) {
  if (names.size() != drives_.size()) throw std::invalid_argument("one name a drive");
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    Drive& d = drives_[i];
    const DriveLimits& lim = line_.Drives[i];
    d.F.Name = std::move(names[i]);
    d.AskedMinMMin = lim.MinSpeedMMin - kSameSpeedMMin;
    d.AskedMaxMMin = lim.MaxSpeedMMin + kSameSpeedMMin;
    d.MaxAccMMinS = lim.MaxAccMMinS;
    d.MaxJerkMMinS2 = lim.MaxJerkMMinS2;
    // No number is beyond an infinite bound, not even an infinite or NaN one.
    d.Watched = !lim.Unbounded() || grip_ != DriveLimits::kNone;
  }
}

void DriveMeter::Row(const std::vector<double>& given, const std::vector<double>& asked,
                     const std::vector<std::uint8_t>& slipping, const std::vector<std::uint8_t>& sliding) {
  const std::size_t n = drives_.size();
  if (given.size() != n || asked.size() != n) throw std::invalid_argument("one speed a drive");
  Drive* const drives = drives_.data();
  if (rows_ == 0)
    for (std::size_t i = 0; i < n; ++i) drives[i].F.MinSpeedMMin = drives[i].F.MaxSpeedMMin = given[i];
  // Locals: a store into a drive's figures could otherwise be any of them.
  const double* const g = given.data();
  const double* const a = asked.data();
  const std::uint8_t* const slip = slipping.data();
  const std::size_t slips = std::min(slipping.size(), n);
  const std::uint8_t* const slide = sliding.data();
  const std::size_t slides = std::min(sliding.size(), n);
  const double perS = perS_, dtS = dtS_, grip = grip_;
  unsigned any = 0;  // bit k: a row for anyRows_[k]
  for (std::size_t i = 0; i < n; ++i) {
    Drive& d = drives[i];
    DriveFigures& f = d.F;
    const double given_i = g[i], asked_i = a[i];
    const double acc = (given_i - d.Given) * perS;
    const double jerk = (acc - d.GivenAcc) * perS;
    f.PeakAccMMinS = std::max(f.PeakAccMMinS, std::fabs(acc));
    f.PeakJerkMMinS2 = std::max(f.PeakJerkMMinS2, std::fabs(jerk));
    d.SumAcc2 += acc * acc;
    f.MinSpeedMMin = std::min(f.MinSpeedMMin, given_i);
    f.MaxSpeedMMin = std::max(f.MaxSpeedMMin, given_i);
    d.Given = given_i;
    d.GivenAcc = acc;
    if (std::fabs(given_i - asked_i) > kSameSpeedMMin) [[unlikely]] {
      ++f.ClippedTicks;
      any |= 1u;
    }
    if (i < slips && slip[i] != 0) [[unlikely]] {
      ++f.SlippingTicks;
      any |= 2u;
    }
    if (i < slides && slide[i] != 0) [[unlikely]] {
      ++f.SlidingTicks;
      any |= 64u;
    }
    if (!d.Watched) continue;
    const double askedAcc = (asked_i - d.Asked) * perS;
    const double askedJerk = (askedAcc - d.AskedAcc) * perS;
    d.Asked = asked_i;
    d.AskedAcc = askedAcc;
    if (asked_i < d.AskedMinMMin || asked_i > d.AskedMaxMMin) [[unlikely]] {
      f.OverSpeedS += dtS;
      any |= 4u;
    }
    if (std::fabs(askedAcc) > d.MaxAccMMinS) [[unlikely]] {
      f.OverAccS += dtS;
      any |= 8u;
    }
    if (std::fabs(askedJerk) > d.MaxJerkMMinS2) [[unlikely]] {
      f.OverJerkS += dtS;
      any |= 16u;
    }
    if (std::fabs(askedAcc) > grip) [[unlikely]] {
      f.OverGripS += dtS;
      any |= 32u;
    }
  }
  ++rows_;
  if (any != 0) [[unlikely]]
    for (int k = 0; k < 7; ++k) anyRows_[k] += (any >> k) & 1u;
}

void DriveMeter::Row(const Simulation& sim) {
  const std::size_t n = sim.SimRolls->Count();
  given_.resize(n);
  const std::unique_ptr<cls_roll>* const rolls = sim.SimRolls->Rolls.data();
  for (std::size_t i = 0; i < n; ++i) given_[i] = rolls[i]->GetDriveSpeed();
  Row(given_, sim.AskedSpeeds(), sim.Slipping(), sim.Sliding());
}

void DriveMeter::Accelerations(std::vector<double>& out) const {
  out.resize(drives_.size());
  for (std::size_t i = 0; i < drives_.size(); ++i) out[i] = drives_[i].GivenAcc;
}

std::vector<DriveFigures> DriveMeter::Figures() const {
  std::vector<DriveFigures> out;
  for (const Drive& d : drives_) {
    DriveFigures f = d.F;
    f.RmsAccMMinS = rows_ ? std::sqrt(d.SumAcc2 / static_cast<double>(rows_)) : 0.0;
    f.ClippedS = static_cast<double>(f.ClippedTicks) * dtS_;
    f.SlippingS = static_cast<double>(f.SlippingTicks) * dtS_;
    f.SlidingS = static_cast<double>(f.SlidingTicks) * dtS_;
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
  r.SlidingTicks = anyRows_[6];
  r.SlidingS = s(anyRows_[6]);
  r.OverSpeedS = s(anyRows_[2]);
  r.OverAccS = s(anyRows_[3]);
  r.OverJerkS = s(anyRows_[4]);
  r.OverGripS = s(anyRows_[5]);
  return r;
}

}  // namespace batch
