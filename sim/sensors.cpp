#include "sim/sensors.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "motion/item_view.h"
#include "sim/input_model.h"

namespace {

/// Told apart from the input's engine, which takes the seed itself.
constexpr std::uint32_t kSensorStream = 0x73656e73;

const cls_item& ItemAt(const cls_items& items, std::size_t k) { return *items.Items[items.Count() - 1 - k]; }

}  // namespace

void Sensors::Seed(std::uint32_t seed) {
  std::seed_seq seq{seed, kSensorStream};
  engine_.seed(seq);
}

double Sensors::Normal() {
  auto next = [this] { return static_cast<std::int32_t>(engine_() >> 1); };
  return inputdraw::StandardNormal(next);
}

void Sensors::Reset(ItemView& view) {
  exact_ = noiseMm_ == 0 && latencyMs_ == 0;
  tracks_.clear();
  pending_.clear();
  nextSerial_ = 0;
  lastMs_ = 0;
  view.SetExact(exact_);
}

void Sensors::ReadEdges(const cls_rolls& rolls) {
  const std::size_t n = rolls.Count();
  edges_.resize(n);
  speeds_.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const cls_roll& r = *rolls.Rolls[j];
    edges_[j] = (r.GetLeft() + r.GetWidth()) / r.SpaceRatio;
    speeds_[j] = r.GetDriveSpeed();
  }
}

std::size_t Sensors::RollAt(double centreM, std::size_t from) const {
  std::size_t j = from < edges_.size() ? from : 0;
  while (j + 1 < edges_.size() && centreM >= edges_[j]) ++j;
  while (j > 0 && centreM < edges_[j - 1]) --j;
  return j;
}

void Sensors::Reckon(const cls_rolls& rolls, const cls_items& items, ItemView& view, double stepMs) {
  if (exact_ || rolls.Count() == 0) return;
  ReadEdges(rolls);
  const std::span<const ItemState> states = items.States();
  // Oldest first, so the roll under each is found from the one before's.
  std::size_t j = edges_.size() - 1;
  view.Reckon([&](std::size_t k, double posM) {
    const double halfM = k < states.size() ? states[k].LengthMm / 2000 : 0.0;
    j = RollAt(posM + halfM, j);
    return cls_roll::StepMetres(speeds_[j], stepMs);
  });
  for (Pending& p : pending_) {
    const std::size_t at = RollAt(p.BackM + p.TravelM + p.HalfM, edges_.size() - 1);
    p.TravelM += cls_roll::StepMetres(speeds_[at], stepMs);
  }
}

void Sensors::Sense(const cls_rolls& rolls, const cls_items& items, ItemView& view, std::size_t departed,
                    std::vector<SensorReading>& readings, double nowMs, double stepMs) {
  if (exact_ || rolls.Count() < 2) return;
  lastMs_ = nowMs;
  ReadEdges(rolls);
  for (std::size_t d = 0; d < departed && !tracks_.empty(); ++d) {
    tracks_.pop_front();
    view.LeftOldest();
  }
  const std::span<const ItemState> states = items.States();
  const std::size_t known = tracks_.size();
  if (known > states.size() || view.Count() != known) {
    // Items laid or taken by hand since: known where they are.
    Rebuild(items, view, nowMs);
    return;
  }
  const std::size_t sensors = edges_.size() - 1;
  const double sigmaMm = noiseMm_;
  for (std::size_t k = 0; k < known; ++k) {
    const ItemState& s = states[k];
    Track& t = tracks_[k];
    const double frontM = s.Pos + s.LengthMm / 1000;
    while (t.Next < sensors && frontM > edges_[t.Next]) {
      const double edgeM = edges_[t.Next];
      // The front ran from where it was to where it is over the step, evenly.
      double seenMs = nowMs;
      if (frontM > t.FrontM) seenMs = nowMs - stepMs * ((frontM - edgeM) / (frontM - t.FrontM));
      if (seenMs < nowMs - stepMs) seenMs = nowMs - stepMs;
      const double errorMm = sigmaMm > 0 ? sigmaMm * Normal() : 0.0;
      Pending p;
      p.Serial = t.Serial;
      p.KnownMs = seenMs + latencyMs_;
      p.HalfM = s.LengthMm / 2000;
      p.BackM = edgeM + errorMm / 1000 - s.LengthMm / 1000;
      p.TravelM = cls_roll::StepMetres(speeds_[RollAt(p.BackM + p.HalfM, t.Next)], nowMs - seenMs);
      pending_.push_back(p);
      readings.push_back({seenMs, p.KnownMs, t.Next, errorMm});
      ++t.Next;
    }
    t.FrontM = frontM;
  }
  for (std::size_t k = known; k < states.size(); ++k) {
    const ItemState& s = states[k];
    Track t;
    t.Serial = nextSerial_++;
    t.FrontM = s.Pos + s.LengthMm / 1000;
    while (t.Next < sensors && t.FrontM > edges_[t.Next]) ++t.Next;
    tracks_.push_back(t);
    view.Entered(ItemAt(items, k), s.Pos);
  }
  // Each reading due: the item is where it was seen, carried on since.
  const std::uint64_t first = tracks_.empty() ? nextSerial_ : tracks_.front().Serial;
  std::size_t kept = 0;
  for (std::size_t r = 0; r < pending_.size(); ++r) {
    const Pending& p = pending_[r];
    if (p.KnownMs > nowMs) {
      pending_[kept++] = p;
      continue;
    }
    // An item that left before its reading arrived needs it no more.
    if (p.Serial >= first && p.Serial - first < tracks_.size())
      view.SetEstimateM(static_cast<std::size_t>(p.Serial - first), p.BackM + p.TravelM);
  }
  pending_.resize(kept);
}

void Sensors::Rebuild(const cls_items& items, ItemView& view, double nowMs) {
  tracks_.clear();
  pending_.clear();
  view.Clear();
  const std::span<const ItemState> states = items.States();
  const std::size_t sensors = edges_.empty() ? 0 : edges_.size() - 1;
  for (std::size_t k = 0; k < states.size(); ++k) {
    Track t;
    t.Serial = nextSerial_++;
    t.FrontM = states[k].Pos + states[k].LengthMm / 1000;
    while (t.Next < sensors && t.FrontM > edges_[t.Next]) ++t.Next;
    tracks_.push_back(t);
    view.Entered(ItemAt(items, k), states[k].Pos);
  }
  lastMs_ = nowMs;
}

void Sensors::Validate(const cls_items& items, const ItemView& view) const {
  const auto fail = [](const std::string& what) { throw std::logic_error("sensors: " + what); };
  if (view.Exact() != exact_) fail("the view is not as exact as the sensors");
  if (exact_) {
    if (!tracks_.empty() || !pending_.empty()) fail("no sensors, yet items or readings are followed");
    return;
  }
  if (tracks_.size() != items.Count() || view.Count() != items.Count())
    fail(std::to_string(tracks_.size()) + " items followed for " + std::to_string(items.Count()) + " on the line");
  for (std::size_t k = 0; k < tracks_.size(); ++k) {
    if (tracks_[k].Serial != tracks_.front().Serial + k) fail("the items followed are not in arrival order");
    if (k + 1 == tracks_.size() && tracks_[k].Serial + 1 != nextSerial_) fail("the newest item's number is not the last given");
  }
  for (const Pending& p : pending_) {
    if (!(p.KnownMs > lastMs_)) fail("a reading due by the last tick has not reached the controller");
    if (!std::isfinite(p.BackM) || !std::isfinite(p.TravelM)) fail("a reading on its way is no number");
  }
}
