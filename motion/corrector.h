#pragma once
/// How the offsets of the driven rolls are chosen. The speed chain, the plan,
/// the limits and the step belong to cls_motion and are shared by every
/// corrector; a corrector answers only two questions: what to do when an item
/// is handed over from one roll to the next, and which offset (m/min, relative
/// to the next roll) a driven roll carries for the coming step.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

class cls_motion;
class cls_roll;

/// What one hand-over did to the correction (CorrectRoll), for whoever counts corrections.
struct CorrectionOutcome {
  bool Sized = false;         ///< a correction was sized (not for the input conveyor, nor without a period)
  bool SpeedLimited = false;  ///< the speed offset was cut to MaxVel
  bool AccLimited = false;    ///< the acceleration was cut to MaxAcc
};

enum class CorrectorKind : std::uint8_t {
  Draft,     ///< the designed per-item correction: one ramp per hand-over
  Tracking,  ///< re-planned every step within both limits, slots released in whole pitches
};

inline constexpr std::array<CorrectorKind, 2> kCorrectorKinds{CorrectorKind::Draft, CorrectorKind::Tracking};

/// "draft" or "tracking": the name the batch tool and its reports use.
const char* CorrectorName(CorrectorKind kind);
/// The kind for a name as CorrectorName gives it; empty for anything else.
std::optional<CorrectorKind> CorrectorFromName(std::string_view name);

class Corrector {
 public:
  virtual ~Corrector() = default;
  virtual CorrectorKind Kind() const = 0;
  /// Forgets the run; cls_motion::ResetRollData calls it.
  virtual void Reset() {}
  /// An item is handed over from `roll` at `t` ms; it is still the back of the
  /// roll's queue and already names the next roll. Called for First too.
  virtual CorrectionOutcome HandOver(cls_motion& motion, const cls_roll& roll, double t) = 0;
  /// Once per cls_motion::UpdateRollSpeeds, before the first Offset, same `t`.
  virtual void BeginUpdate(cls_motion& /*motion*/, double /*t*/) {}
  /// The offset (m/min) of driven roll `i` at `t` ms. Called from the last
  /// driven roll upstream, after roll i + 1's speed for `t` has been written.
  virtual double Offset(cls_motion& motion, std::size_t i, double t) = 0;
  /// Throws std::logic_error naming the first state the corrector keeps for
  /// speed that is not what it is derived from, against the line as it stands.
  virtual void Validate(const cls_motion& /*motion*/) const {}
};

/// The designed correction: each hand-over sizes a ramp in the leaving roll's
/// record (cls_motion::RollData), whose shape over time gives the offset.
class DraftCorrector final : public Corrector {
 public:
  CorrectorKind Kind() const override { return CorrectorKind::Draft; }
  CorrectionOutcome HandOver(cls_motion& motion, const cls_roll& roll, double t) override;
  /// Inline, in Unt_motion.h beside the record it reads.
  double Offset(cls_motion& motion, std::size_t i, double t) override;
};

std::unique_ptr<Corrector> MakeCorrector(CorrectorKind kind);
