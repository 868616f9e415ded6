/*
 * Flattens a finished run into the RunPicture the drawing program reads: settings first, then the
 * summary's figures, then the series to draw.
 */
#include "batch/plot_data.h"

namespace batch {

RunPicture PictureOf(const PlotRequest& req) {
  const SimSettings& st = req.Opt.Settings;
  const Summary& s = req.Result.Sum;
  RunPicture p;
  p.Corrector = CorrectorName(st.Corrector);
  p.Rolls = st.NumRolls;
  p.MeanDistMm = st.MeanD;
  p.VarDistMm = st.VarD;
  p.InSpeedMMin = st.InVel;
  p.OutDistMm = st.OutDist;
  p.OutSpeedMMin = st.OutVel;
  p.MaxVelMMin = st.MaxVel;
  p.MaxAccMMinS = st.MaxAcc;
  // A physical line's step is its cycle.
  p.StepMs = req.Opt.Line ? req.Opt.Line->CycleMs : Simulation::kTimerInterval * st.TimeRatio / 1000.0;
  p.Seed = req.Opt.Seed;
  // Without a trace the field keeps RunPicture's default.
  if (req.Opt.Trace) p.TraceDistances = req.Opt.Trace->size();
  p.SimTimeS = s.SimTimeS;
  p.WarmupEndS = s.WarmupEndS;
  p.ItemsEntered = s.ItemsEntered;
  p.ItemsMeasured = s.Output.Count;
  p.ErrorRmsMm = s.Error.Rms;
  p.ErrorP95Mm = s.Error.P95;
  for (const auto& [tol, share] : s.Error.Within) p.ErrorWithin.push_back({tol, share});
  for (const RollStats& r : s.Rolls) p.RollNames.push_back(r.Name);
  p.SpeedBuckets = req.Speeds.Buckets;
  p.TicksPerBucket = req.Speeds.TicksPerBucket;
  p.Items.Stride = req.ItemStride;
  // Index i means the same item in all three arrays, so they must grow together.
  for (const ItemRecord& it : req.Result.Items) {
    p.Items.InputMm.push_back(it.InputMm);
    p.Items.OutputMm.push_back(it.OutputMm);
    p.Items.Measured.push_back(it.Measured);
  }
  // Drive limits, grip and acceleration buckets are filled for a physical line alone;
  // accelerations in the request are ignored without one.
  if (const std::optional<LineDescription>& line = req.Opt.Line) {
    for (const DriveLimits& d : line->Drives) p.DriveMaxAccMMinS.push_back(d.MaxAccMMinS);
    // GripMu is optional within the line, so a line without it leaves the grip limit at its
    // default.
    if (line->GripMu) p.GripAccMMinS = GripAccMMinS(*line->GripMu);
    if (req.Accelerations) {
      for (const SpeedEnvelope::Bucket& b : req.Accelerations->Buckets)
        p.AccBuckets.push_back({b.StartMs, b.EndMs, b.Min, b.Max, b.Sum, b.Ticks});
      p.TicksPerAccBucket = req.Accelerations->TicksPerBucket;
    }
  }
  return p;
}

}  // namespace batch
