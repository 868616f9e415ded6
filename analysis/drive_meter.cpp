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
      blocks_((line.Drives.size() + 1) / 2), watch_(line.Drives.size()), figures_(line.Drives.size()),
      grip_(line.GripMu ? GripAccMMinS(*line.GripMu) : DriveLimits::kNone), noMarks_(line.Drives.size(), 0) {
  if (names.size() != drives_) throw std::invalid_argument("one name a drive");
  // First and Last side by side: the conveyors hold their speeds at most rows,
  // and a pair of drives that holds still is passed over.
  for (std::size_t i = 0; i < drives_; ++i) order_.push_back(i == 0 ? 0 : i == 1 ? drives_ - 1 : i - 1);
  for (std::size_t k = 0; k < drives_; ++k) lane_.push_back(0);
  for (std::size_t k = 0; k < drives_; ++k) lane_[order_[k]] = k;
  for (std::size_t i = 0; i < drives_; ++i) {
    Watch& w = watch_[i];
    const DriveLimits& lim = line_.Drives[i];
    figures_[i].Name = std::move(names[i]);
    w.AskedMinMMin = lim.MinSpeedMMin - kSameSpeedMMin;
    w.AskedMaxMMin = lim.MaxSpeedMMin + kSameSpeedMMin;
    w.MaxAccMMinS = lim.MaxAccMMinS;
    w.MaxJerkMMinS2 = lim.MaxJerkMMinS2;
    // No number is beyond an infinite bound, not even an infinite or NaN one.
    w.Watched = !lim.Unbounded() || grip_ != DriveLimits::kNone;
    watchedAny_ = watchedAny_ || w.Watched;
    Lane(&Block::AskedMin, i) = w.Watched ? w.AskedMinMMin : -DriveLimits::kNone;
    Lane(&Block::AskedMax, i) = w.Watched ? w.AskedMaxMMin : DriveLimits::kNone;
    // Where one is no number the row's test lets every acceleration through to Count's own.
    Lane(&Block::AccOrGrip, i) = !w.Watched ? DriveLimits::kNone
                                 : std::isnan(lim.MaxAccMMinS) || std::isnan(grip_) ? -DriveLimits::kNone
                                                                                     : std::min(lim.MaxAccMMinS, grip_);
    Lane(&Block::MaxJerk, i) = w.Watched ? w.MaxJerkMMinS2 : DriveLimits::kNone;
  }
  // The lane that stands for no drive is beyond no limit.
  if (drives_ % 2 != 0) {
    Block& b = blocks_.back();
    b.AskedMin.V[1] = -DriveLimits::kNone;
    b.AskedMax.V[1] = b.AccOrGrip.V[1] = b.MaxJerk.V[1] = DriveLimits::kNone;
  }
  // A limit that no acceleration of 0 keeps to (none a checked line has): the
  // rows of a drive that holds still are beyond it.
  for (Block& b : blocks_)
    for (int k = 0; k < 2; ++k) b.Stills = b.Stills && !(0.0 > b.AccOrGrip.V[k] || 0.0 > b.MaxJerk.V[k]);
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
}  // namespace

template <bool kWatched, class Given>
void DriveMeter::RowWith(Given given, const double* asked, const std::uint8_t* slipping,
                         const std::uint8_t* sliding) {
  const std::size_t n = drives_;
  // Locals: a store into a drive's figures could otherwise be any of them.
  Block* const blocks = blocks_.data();
  const std::size_t* const order = order_.data();
  if (rows_ == 0)
    for (std::size_t i = 0; i < n; ++i) Lane(&Block::MinSpeed, i) = Lane(&Block::MaxSpeed, i) = given(i);
  const Pair perS = Pair::Both(perS_);
  const Pair same = Pair::Both(kSameSpeedMMin);
  const Pair zero = Pair::Both(0.0);
  // Without a grip no roll slips and no item slides.
  const bool marked = slipping != noMarks_.data() || sliding != noMarks_.data();
  unsigned any = 0;  // bit k: a row for anyRows_[k]
  // Every figure of the drives `i0` and `i1` (the second lane's, where `lanes`
  // has bit 1) at once and without a branch, from their speeds given `g` and
  // asked `a`.
  const auto fold = [&](Block& b, std::size_t i0, std::size_t i1, Pair g, Pair a, unsigned lanes) {
    unsigned rare;
    Pair askedAcc = zero, askedJerk = zero;
    // Still: drives given and asked the same speeds again, with no acceleration
    // at the last row (Block::Still), change none of their figures: an
    // acceleration and a jerk of +0 (a finite speed's own difference) add +0 to
    // the sum and raise no peak, their speeds are in their range already, the
    // speeds' tests come out as at the last row, and +0 is beyond no limit of
    // theirs. So the rest would store what is there.
    if (b.Still && SameBits(g, Pair::Load(b.Given)) && SameBits(a, Pair::Load(b.Asked))) {
      rare = b.SpeedsRare;
    } else {
      const Pair acc = (g - Pair::Load(b.Given)) * perS;
      const Pair jerk = (acc - Pair::Load(b.GivenAcc)) * perS;
      Max(Abs(acc), Pair::Load(b.PeakAcc)).Store(b.PeakAcc);
      Max(Abs(jerk), Pair::Load(b.PeakJerk)).Store(b.PeakJerk);
      (Pair::Load(b.SumAcc2) + acc * acc).Store(b.SumAcc2);
      Min(g, Pair::Load(b.MinSpeed)).Store(b.MinSpeed);
      Max(g, Pair::Load(b.MaxSpeed)).Store(b.MaxSpeed);
      g.Store(b.Given);
      acc.Store(b.GivenAcc);
      Pair speeds;
      bool still = SameBits(acc, zero);
      if constexpr (kWatched) {
        if (b.AskedIsGiven && SameBits(g, a)) {
          // The speeds asked were the ones given up to now: so are their
          // changes, to the bit, and the same bits differ by 0 or no number.
          askedAcc = acc;
          askedJerk = jerk;
          speeds = Below(a, Pair::Load(b.AskedMin));
        } else {
          askedAcc = (a - Pair::Load(b.Asked)) * perS;
          askedJerk = (askedAcc - Pair::Load(b.AskedAcc)) * perS;
          // Clipped: the same bits given as asked differ by 0, or by no number.
          speeds = Above(Abs(g - a), same) | Below(a, Pair::Load(b.AskedMin));
          b.AskedIsGiven = SameBits(g, a) && SameBits(askedAcc, acc);
        }
        askedAcc.Store(b.AskedAcc);
        a.Store(b.Asked);
        speeds = speeds | Above(a, Pair::Load(b.AskedMax));
        rare = Bits(speeds | Above(Abs(askedAcc), Pair::Load(b.AccOrGrip)) |
                    Above(Abs(askedJerk), Pair::Load(b.MaxJerk)));
        still = still && SameBits(askedAcc, zero);
      } else {
        a.Store(b.Asked);
        speeds = Above(Abs(g - a), same);
        rare = Bits(speeds);
      }
      b.SpeedsRare = Bits(speeds);
      b.Still = still && b.Stills;
    }
    if (marked) {
      rare |= (slipping[i0] | sliding[i0]) != 0 ? 1u : 0u;
      if (lanes & 2u) rare |= (slipping[i1] | sliding[i1]) != 0 ? 2u : 0u;
    }
    if ((rare & lanes) != 0) [[unlikely]] {
      if (rare & 1u) any |= Count(i0, g.Lo(), a.Lo(), askedAcc.Lo(), askedJerk.Lo(), slipping[i0], sliding[i0]);
      if (rare & lanes & 2u)
        any |= Count(i1, g.Hi(), a.Hi(), askedAcc.Hi(), askedJerk.Hi(), slipping[i1], sliding[i1]);
    }
  };
  const std::size_t pairs = n / 2;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::size_t i0 = order[2 * k], i1 = order[2 * k + 1];
    fold(blocks[k], i0, i1, Pair::Of(given(i0), given(i1)), Pair::Of(asked[i0], asked[i1]), 3u);
  }
  // The odd drive's pair: its speeds beside 0s, which are beyond no limit.
  if (n % 2 != 0) {
    const std::size_t i = order[n - 1];
    fold(blocks[pairs], i, i, Pair::Of(given(i), 0.0), Pair::Of(asked[i], 0.0), 1u);
  }
  ++rows_;
  if (any != 0) [[unlikely]]
    for (int k = 0; k < 7; ++k) anyRows_[k] += (any >> k) & 1u;
}

unsigned DriveMeter::Count(std::size_t i, double given, double asked, double askedAcc, double askedJerk,
                           std::uint8_t slipping, std::uint8_t sliding) {
  const Watch& h = watch_[i];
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
  out.resize(drives_);
  for (std::size_t i = 0; i < drives_; ++i) out[i] = Lane(&Block::GivenAcc, i);
}

std::vector<DriveFigures> DriveMeter::Figures() const {
  std::vector<DriveFigures> out;
  for (std::size_t i = 0; i < drives_; ++i) {
    DriveFigures f = figures_[i];
    f.PeakAccMMinS = Lane(&Block::PeakAcc, i);
    f.PeakJerkMMinS2 = Lane(&Block::PeakJerk, i);
    f.MinSpeedMMin = rows_ ? Lane(&Block::MinSpeed, i) : std::numeric_limits<double>::quiet_NaN();
    f.MaxSpeedMMin = rows_ ? Lane(&Block::MaxSpeed, i) : std::numeric_limits<double>::quiet_NaN();
    f.RmsAccMMinS = rows_ ? std::sqrt(Lane(&Block::SumAcc2, i) / static_cast<double>(rows_)) : 0.0;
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
