#pragma once
/// What each roll's drive did over a physical line's run: the figures to size
/// a drive from. Fed once at the start and after every tick, the rows a
/// speeds file has; before the first, every speed asked and given was 0.
/// Acceleration and jerk are those of the speeds a cycle holds (the change
/// from one row to the next over the cycle, and of that again).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "motion/pair.h"
#include "sim/line.h"

class Simulation;

namespace batch {

/// One drive's figures over a run; speeds m/min, accelerations m/min per s,
/// jerk m/min per s^2, times s.
struct DriveFigures {
  std::string Name;
  double PeakAccMMinS = 0;    ///< largest |acceleration| given
  double RmsAccMMinS = 0;     ///< root mean square of the acceleration given
  double PeakJerkMMinS2 = 0;  ///< largest |jerk| given
  double MinSpeedMMin = std::numeric_limits<double>::quiet_NaN();  ///< range given; NaN without a row
  double MaxSpeedMMin = std::numeric_limits<double>::quiet_NaN();
  /// Rows at which the drive gave another speed than asked (by more than 1e-5 m/min).
  std::uint64_t ClippedTicks = 0;
  /// Rows at which the roll carried an item and its own acceleration was beyond the grip.
  std::uint64_t SlippingTicks = 0;
  /// Rows at which an item on the roll did not hold while the roll kept within
  /// the grip: handed over at another speed, or catching up after a slip.
  std::uint64_t SlidingTicks = 0;
  double ClippedS = 0, SlippingS = 0, SlidingS = 0;  ///< those rows times the cycle
  /// Time the speed asked was beyond each limit: outside the range, changing
  /// faster than the drive's acceleration, its acceleration changing faster
  /// than the jerk, changing faster than the grip follows.
  double OverSpeedS = 0, OverAccS = 0, OverJerkS = 0, OverGripS = 0;
};

/// One figure of DriveFigures (all of them but the name, in the reports'
/// order), by the name every report gives it: the JSON key, the table's and
/// the sweep file's column (snake_case, unit as suffix). Every report, the
/// window and the picture read the figures through this list.
struct DriveFigureField {
  const char* Name;
  const char* Unit;                              ///< "m/min per s", "s", ...; "" for a count
  double DriveFigures::*Real = nullptr;          ///< one of the two is set
  std::uint64_t DriveFigures::*Count = nullptr;  ///< a whole number
  int Better = -1;      ///< +1: a higher value is the better drive, -1 a lower one, 0 neither
  bool Signed = false;  ///< may lie below 0 (a speed)
  double Of(const DriveFigures& f) const { return Real ? f.*Real : static_cast<double>(f.*Count); }
};
std::span<const DriveFigureField> DriveFigureFields();

class DriveMeter {
 public:
  /// `line` is copied; `names` names the drives, First to Last.
  DriveMeter(const LineDescription& line, std::vector<std::string> names);
  /// One row: each drive's speed given and asked, m/min, and whether its roll
  /// slipped and whether an item slid on it (Simulation::Slipping, Sliding;
  /// empty: no grip).
  void Row(const std::vector<double>& given, const std::vector<double>& asked, const std::vector<std::uint8_t>& slipping,
           const std::vector<std::uint8_t>& sliding);
  /// The row the simulation's drives hold now.
  void Row(const Simulation& sim);
  /// Each drive's acceleration at the last row (0 before the first), m/min per s, into `out`.
  void Accelerations(std::vector<double>& out) const;
  std::vector<DriveFigures> Figures() const;
  /// The run's, named "run": the worst drive's peaks and RMS, the least and
  /// most speed of any, and for the counts and times the rows at which any
  /// drive clipped, slipped, had an item slide or was asked beyond a limit.
  DriveFigures RunFigures() const;

 private:
  /// What a row reads and writes of two drives side by side, a drive a lane
  /// (where the drives are odd, the last block's second lane stands for none):
  /// m/min, m/min per s, m/min per s^2. The counts and times, which few rows
  /// change, are in figures_.
  struct Block {
    PairOf Given, Asked;        ///< the last row's speeds
    PairOf GivenAcc, AskedAcc;  ///< the last row's accelerations
    PairOf PeakAcc, PeakJerk, SumAcc2, MinSpeed, MaxSpeed;
    /// The limits the speed asked is held to, as each row compares: the range
    /// widened by the speeds counted the same, the lesser of the acceleration
    /// and the grip's (each then on its own in Count), the jerk. A drive that
    /// no limit watches has them all infinite: nothing is beyond them.
    PairOf AskedMin, AskedMax, AccOrGrip, MaxJerk;
    /// The last row left every acceleration of both lanes at +0, and they Stills.
    bool Still = false;
    /// A speed asked that holds still keeps within every limit of both lanes
    /// (false only where a limit lies below 0, which no checked line has).
    bool Stills = true;
    /// Lane k's bit: at the last row the speed given was another than asked,
    /// or the speed asked outside the range; what the same speeds give again.
    unsigned SpeedsRare = 0;
    /// Asked and AskedAcc are Given and GivenAcc, to the bit, in both lanes (so
    /// far the speeds asked have been the ones given). Kept only where some
    /// drive is watched.
    bool AskedIsGiven = true;
  };
  /// A drive's limits as Count tests them.
  struct Watch {
    double AskedMinMMin = 0, AskedMaxMMin = 0, MaxAccMMinS = 0, MaxJerkMMinS2 = 0;
    /// Some limit of the drive or the grip is finite; otherwise no speed asked
    /// is beyond one.
    bool Watched = false;
  };
  /// One row, the speeds given read through `given(i)`; `kWatched`: some drive
  /// is watched (watchedAny_), otherwise the speeds asked are not followed.
  template <bool kWatched, class Given>
  void RowWith(Given given, const double* asked, const std::uint8_t* slipping, const std::uint8_t* sliding);
  template <class Given>
  void RowOf(Given given, const double* asked, const std::uint8_t* slipping, const std::uint8_t* sliding) {
    if (watchedAny_) RowWith<true>(given, asked, slipping, sliding);
    else RowWith<false>(given, asked, slipping, sliding);
  }
  /// The counts and times of drive `i` at a row that may have some: it clipped,
  /// slipped, had an item slide, or was asked beyond a limit at `askedAcc`,
  /// `askedJerk`. Out of line: most rows have none. Bits of anyRows_ back.
  [[gnu::noinline]] unsigned Count(std::size_t i, double given, double asked, double askedAcc, double askedJerk,
                                   std::uint8_t slipping, std::uint8_t sliding);
  /// Drive `i`'s lane of `field`.
  double& Lane(PairOf Block::*field, std::size_t i) { return (blocks_[lane_[i] / 2].*field).V[lane_[i] % 2]; }
  double Lane(PairOf Block::*field, std::size_t i) const { return (blocks_[lane_[i] / 2].*field).V[lane_[i] % 2]; }
  LineDescription line_;
  double dtS_;
  double perS_;  ///< 1 / dtS_, so a row multiplies
  std::size_t drives_;  ///< watch_'s and figures_' size; blocks_ holds half as many, rounded up
  std::vector<Block> blocks_;
  /// The drives lane by lane, blocks_[k] holding order_[2k] and order_[2k + 1];
  /// lane_[i]: drive i's place in it.
  std::vector<std::size_t> order_, lane_;
  std::vector<Watch> watch_;
  bool watchedAny_ = false;  ///< some drive's Watched
  std::vector<DriveFigures> figures_;  ///< the peaks, sums and range are blocks_' until Figures()
  double grip_;  ///< m/min per s; infinite without a grip
  std::uint64_t rows_ = 0;
  /// The rows at which any drive was: clipped, slipping, asked beyond its
  /// range, acceleration, jerk, the grip; had an item sliding.
  std::uint64_t anyRows_[7] = {};
  /// One 0 a drive: the marks of a row without a grip; and a row's marks
  /// made as long as the drives where fewer were given.
  std::vector<std::uint8_t> noMarks_, slippingPad_, slidingPad_;
};

}  // namespace batch
