#include "analysis/drive_meter.h"

#include <algorithm>
#include <bit>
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
      hot_(line.Drives.size()),
      figures_(line.Drives.size()), grip_(line.GripMu ? GripAccMMinS(*line.GripMu) : DriveLimits::kNone),
      noMarks_(line.Drives.size(), 0) {
  if (names.size() != hot_.size()) throw std::invalid_argument("one name a drive");
  for (std::size_t i = 0; i < hot_.size(); ++i) {
    Hot& h = hot_[i];
    const DriveLimits& lim = line_.Drives[i];
    figures_[i].Name = std::move(names[i]);
    h.AskedMinMMin = lim.MinSpeedMMin - kSameSpeedMMin;
    h.AskedMaxMMin = lim.MaxSpeedMMin + kSameSpeedMMin;
    h.MaxAccMMinS = lim.MaxAccMMinS;
    // Where one is no number the row's test lets every acceleration through to Count's own.
    h.AccOrGripMMinS = std::isnan(lim.MaxAccMMinS) || std::isnan(grip_) ? -DriveLimits::kNone
                                                                          : std::min(lim.MaxAccMMinS, grip_);
    h.MaxJerkMMinS2 = lim.MaxJerkMMinS2;
    // No number is beyond an infinite bound, not even an infinite or NaN one.
    h.Watched = !lim.Unbounded() || grip_ != DriveLimits::kNone;
    // A limit that no acceleration of 0 keeps to (none a checked line has).
    h.Stills = !(0.0 > h.MaxAccMMinS || 0.0 > h.MaxJerkMMinS2 || 0.0 > grip_);
  }
}

namespace {
/// `marks` made one a drive in `pad`, 0 for the drives beyond them.
[[gnu::noinline]] const std::uint8_t* Padded(const std::vector<std::uint8_t>& marks, std::size_t n,
                                             std::vector<std::uint8_t>& pad) {
  pad.assign(n, 0);
  std::copy(marks.begin(), marks.end(), pad.begin());
  return pad.data();
}
/// `marks` as one a drive: themselves when there are that many, none as `none`.
inline const std::uint8_t* MarksOf(const std::vector<std::uint8_t>& marks, const std::vector<std::uint8_t>& none,
                                   std::vector<std::uint8_t>& pad) {
  if (marks.size() >= none.size()) [[likely]] return marks.data();
  return marks.empty() ? none.data() : Padded(marks, none.size(), pad);
}
std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }
}  // namespace

template <class Given>
void DriveMeter::RowOf(Given given, const double* asked, const std::uint8_t* slipping, const std::uint8_t* sliding) {
  const std::size_t n = drives_;
  // Locals: a store into a drive's figures could otherwise be any of them.
  Hot* const hot = hot_.data();
  if (rows_ == 0)
    for (std::size_t i = 0; i < n; ++i) hot[i].MinSpeed = hot[i].MaxSpeed = given(i);
  const double perS = perS_;
  // Without a grip no roll slips and no item slides.
  const bool marked = slipping != noMarks_.data() || sliding != noMarks_.data();
  unsigned any = 0;  // bit k: a row for anyRows_[k]
  for (std::size_t i = 0; i < n; ++i) {
    Hot& h = hot[i];
    const double given_i = given(i), asked_i = asked[i];
    double askedAcc = 0, askedJerk = 0;
    bool rare = false;  // some count or time of the drive's moves at this row
    // Still: a drive given and asked the same finite speeds again, with no
    // acceleration at the last row (a finite speed's own difference), changes
    // none of its figures: an acceleration and a jerk of +0 add +0 to the sum
    // and raise no peak, its speed is in its range already, and the speeds'
    // tests come out as at the last row.
    if (h.Still && Bits(given_i) == Bits(h.Given) && Bits(asked_i) == Bits(h.Asked)) {
      rare = h.SpeedsRare;
    } else {
      const double acc = (given_i - h.Given) * perS;
      const double jerk = (acc - h.GivenAcc) * perS;
      const double absAcc = std::fabs(acc), absJerk = std::fabs(jerk);
      h.PeakAcc = std::max(h.PeakAcc, absAcc);
      h.PeakJerk = std::max(h.PeakJerk, absJerk);
      h.SumAcc2 += acc * acc;
      h.MinSpeed = std::min(h.MinSpeed, given_i);
      h.MaxSpeed = std::max(h.MaxSpeed, given_i);
      h.Given = given_i;
      h.GivenAcc = acc;
      // The same bits given as asked: not clipped (a difference of 0, or none
      // at all). Tests joined by | rather than ||: a compare each, no branch.
      const bool same = Bits(given_i) == Bits(asked_i);
      bool speeds = !same && std::fabs(given_i - asked_i) > kSameSpeedMMin;
      bool still = Bits(acc) == 0;
      if (h.Watched) {
        double absAskedAcc = absAcc, absAskedJerk = absJerk;
        if (same && h.AskedIsGiven) {
          // The asked speeds were the given ones up to now: so are their changes, to the bit.
          askedAcc = acc;
          askedJerk = jerk;
        } else {
          askedAcc = (asked_i - h.Asked) * perS;
          askedJerk = (askedAcc - h.AskedAcc) * perS;
          absAskedAcc = std::fabs(askedAcc);
          absAskedJerk = std::fabs(askedJerk);
          still = still & (Bits(askedAcc) == 0);
          h.AskedIsGiven = same & (Bits(askedAcc) == Bits(acc));
        }
        h.AskedAcc = askedAcc;
        speeds = speeds | (asked_i < h.AskedMinMMin) | (asked_i > h.AskedMaxMMin);
        rare = (absAskedAcc > h.AccOrGripMMinS) | (absAskedJerk > h.MaxJerkMMinS2);
      }
      h.Asked = asked_i;
      h.Still = still & h.Stills;
      h.SpeedsRare = speeds;
      rare = rare | speeds;
    }
    if (marked) rare = rare || slipping[i] != 0 || sliding[i] != 0;
    if (rare) [[unlikely]]
      any |= Count(i, given_i, asked_i, askedAcc, askedJerk, slipping[i], sliding[i]);
  }
  ++rows_;
  if (any != 0) [[unlikely]]
    for (int k = 0; k < 7; ++k) anyRows_[k] += (any >> k) & 1u;
}

unsigned DriveMeter::Count(std::size_t i, double given, double asked, double askedAcc, double askedJerk,
                           std::uint8_t slipping, std::uint8_t sliding) {
  const Hot& h = hot_[i];
  DriveFigures& f = figures_[i];
  const double dtS = dtS_;
  unsigned any = 0;
  if (std::fabs(given - asked) > kSameSpeedMMin) {
    ++f.ClippedTicks;
    any |= 1u;
  }
  if (slipping != 0) {
    ++f.SlippingTicks;
    any |= 2u;
  }
  if (sliding != 0) {
    ++f.SlidingTicks;
    any |= 64u;
  }
  if (!h.Watched) return any;
  if (asked < h.AskedMinMMin || asked > h.AskedMaxMMin) {
    f.OverSpeedS += dtS;
    any |= 4u;
  }
  if (std::fabs(askedAcc) > h.MaxAccMMinS) {
    f.OverAccS += dtS;
    any |= 8u;
  }
  if (std::fabs(askedJerk) > h.MaxJerkMMinS2) {
    f.OverJerkS += dtS;
    any |= 16u;
  }
  if (std::fabs(askedAcc) > grip_) {
    f.OverGripS += dtS;
    any |= 32u;
  }
  return any;
}

void DriveMeter::Row(const std::vector<double>& given, const std::vector<double>& asked,
                     const std::vector<std::uint8_t>& slipping, const std::vector<std::uint8_t>& sliding) {
  if (given.size() != drives_ || asked.size() != drives_) throw std::invalid_argument("one speed a drive");
  const double* const g = given.data();
  RowOf([g](std::size_t i) { return g[i]; }, asked.data(), MarksOf(slipping, noMarks_, slippingPad_),
        MarksOf(sliding, noMarks_, slidingPad_));
}

void DriveMeter::Row(const Simulation& sim) {
  const std::unique_ptr<cls_roll>* const rolls = sim.SimRolls->Rolls.data();
  if (sim.SimRolls->Count() != drives_ || sim.AskedSpeeds().size() != drives_)
    throw std::invalid_argument("one speed a drive");
  RowOf([rolls](std::size_t i) { return rolls[i]->GetDriveSpeed(); }, sim.AskedSpeeds().data(),
        MarksOf(sim.Slipping(), noMarks_, slippingPad_), MarksOf(sim.Sliding(), noMarks_, slidingPad_));
}

void DriveMeter::Accelerations(std::vector<double>& out) const {
  out.resize(hot_.size());
  for (std::size_t i = 0; i < hot_.size(); ++i) out[i] = hot_[i].GivenAcc;
}

std::vector<DriveFigures> DriveMeter::Figures() const {
  std::vector<DriveFigures> out;
  for (std::size_t i = 0; i < hot_.size(); ++i) {
    const Hot& h = hot_[i];
    DriveFigures f = figures_[i];
    f.PeakAccMMinS = h.PeakAcc;
    f.PeakJerkMMinS2 = h.PeakJerk;
    f.MinSpeedMMin = rows_ ? h.MinSpeed : std::numeric_limits<double>::quiet_NaN();
    f.MaxSpeedMMin = rows_ ? h.MaxSpeed : std::numeric_limits<double>::quiet_NaN();
    f.RmsAccMMinS = rows_ ? std::sqrt(h.SumAcc2 / static_cast<double>(rows_)) : 0.0;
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
