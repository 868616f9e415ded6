#pragma once
/// The tracking corrector: every step it re-plans each driven roll's offset
/// from the measured positions, within both limits, so that each item reaches
/// Last exactly one output distance behind the one before, or a whole number of
/// them when the line lets a slot go. The design is explained in
/// docs/correctors.md.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "motion/corrector.h"

class cls_item;

class TrackingCorrector final : public Corrector {
 public:
  CorrectorKind Kind() const override { return CorrectorKind::Tracking; }
  void Reset() override;
  CorrectionOutcome HandOver(cls_motion& motion, const cls_roll& roll, double t) override;
  void BeginUpdate(cls_motion& motion, double t) override;
  double Offset(cls_motion& motion, std::size_t i, double t) override;

 private:
  std::vector<double> offsets_;  ///< by roll index, m/min, as last applied
};
