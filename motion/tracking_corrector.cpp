#include "motion/tracking_corrector.h"

#include "motion/Unt_motion.h"

void TrackingCorrector::Reset() { offsets_.clear(); }

CorrectionOutcome TrackingCorrector::HandOver(cls_motion&, const cls_roll&, double) { return {}; }

void TrackingCorrector::BeginUpdate(cls_motion&, double) {}

double TrackingCorrector::Offset(cls_motion&, std::size_t, double) { return 0; }
