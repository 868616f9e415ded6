#include "sim/sensors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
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
  nextNormal_ = kNormals;
}

double Sensors::Normal() {
  if (nextNormal_ == kNormals) [[unlikely]] DrawNormals();
  return normals_[nextNormal_++];
}

void Sensors::DrawNormals() {
  // Box and Muller's pairs, both halves used, the cosine's first. Drawn a
  // block at a time, the logarithms and sines of the block overlap, where
  // one reading at a time waits on each in turn.
  auto next = [this] { return static_cast<std::int32_t>(engine_() >> 1); };
  for (std::size_t i = 0; i < kNormals; i += 2) {
    const double u1 = inputdraw::Unit(next);
    const double u2 = inputdraw::Unit(next);
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double a = 6.283185307179586 * u2;
    normals_[i] = r * std::cos(a);
    normals_[i + 1] = r * std::sin(a);
  }
  nextNormal_ = 0;
}

void Sensors::Reset(const cls_rolls& rolls, ItemView& view) {
  exact_ = noiseMm_ == 0 && latencyMs_ == 0;
  view.Reset(exact_, rolls);
  rolls_ = rolls.Count();
  const std::vector<double>& edges = view.EdgesM();
  if (atMm_.empty() || rolls_ == 0) {
    watches_.assign(rolls_ > 0 ? rolls_ - 1 : 0, Watch{});
    for (std::size_t j = 0; j < watches_.size(); ++j) watches_[j].AtM = edges[j];
    onLast_ = false;
  } else {
    // Laid out to the pixel as the rolls are, so a place at an edge is that edge.
    const cls_roll& first = *rolls.Rolls.front();
    const double pxPerMm = first.SpaceRatio / 1000;
    watches_.assign(atMm_.size(), Watch{});
    for (std::size_t j = 0; j < atMm_.size(); ++j)
      watches_[j].AtM = (first.GetLeft() + static_cast<double>(std::llround(atMm_[j] * pxPerMm))) / first.SpaceRatio;
    onLast_ = rolls_ > 1 && watches_.back().AtM > edges[rolls_ - 2];
  }
  pending_.clear();
  nextDueMs_ = std::numeric_limits<double>::infinity();
  // Room for the readings of a long latency, so a run does not allocate as they pile up.
  if (!exact_) pending_.reserve(64);
  oldest_ = 0;
  lastMs_ = 0;
  boundStepM_ = reachM_ = 0;
  nextLookM_ = std::numeric_limits<double>::infinity();
}

void Sensors::Sense(const cls_rolls& rolls, const cls_items& items, ItemView& view, std::size_t departed,
                    std::vector<SensorReading>& readings, double nowMs, double stepMs, double gripAccMMinS) {
  if (exact_ || rolls.Count() != rolls_) return;
  lastMs_ = nowMs;
  if (departed != 0) [[unlikely]] Depart(view, departed);
  const std::size_t count = items.Count();
  // Carrying moves estimates from roll to roll, never in or out.
  const std::size_t known = view.Count();
  if (known > count) [[unlikely]] {
    // Items taken by hand since: the rest known where they are.
    Rebuild(rolls, items, view);
    return;
  }
  double boundM = view.Carry(rolls);
  if (onLast_) boundM = std::max(boundM, std::fabs(rolls.Rolls.back()->StepM));
  // Only a bound that would shrink asks what the grip lets an item keep of its pace.
  if (!(boundM >= boundStepM_)) {
    const double gripDropM = gripAccMMinS > 0 ? cls_roll::StepMetres(gripAccMMinS * (stepMs / 1000.0), stepMs)
                                              : std::numeric_limits<double>::infinity();
    boundM = std::max(boundM, boundStepM_ - gripDropM);
  }
  boundStepM_ = boundM;
  reachM_ += boundM;
  if (known != count) [[unlikely]] Enter(items, view);
  if (!(reachM_ < nextLookM_)) Look(items, view, readings, nowMs, stepMs, known);
  if (!(nowMs < nextDueMs_)) DeliverDue(items, view, nowMs);
}

void Sensors::Depart(ItemView& view, std::size_t departed) {
  for (std::size_t d = 0; d < departed && view.Count() > 0; ++d) {
    view.LeftOldest();
    ++oldest_;
  }
}

void Sensors::Enter(const cls_items& items, ItemView& view) {
  const std::span<const ItemState> states = items.States();
  for (std::size_t k = view.Count(); k < states.size(); ++k)
    view.Entered(ItemAt(items, k), states[k].Pos, states[k].LengthMm);
  // A sensor every item had passed waits for the new one.
  for (Watch& w : watches_)
    if (std::isinf(w.LookAtM)) w.LookAtM = nextLookM_ = reachM_;
}

void Sensors::Look(const cls_items& items, ItemView& view, std::vector<SensorReading>& readings, double nowMs,
                   double stepMs, std::size_t enteredFrom) {
  // Items reach the sensors oldest first: each waits for its next one only.
  // Most looks find that item short of the sensor; those stay here.
  const std::span<const ItemState> states = items.States();
  const std::uint64_t count = states.size();
  const double reachM = reachM_;
  double nextLook = std::numeric_limits<double>::infinity();
  const std::size_t n = watches_.size();
  for (std::size_t j = 0; j < n; ++j) {
    Watch& w = watches_[j];
    if (reachM < w.LookAtM) {
      nextLook = std::min(nextLook, w.LookAtM);
      continue;
    }
    if (w.Next < oldest_) w.Next = oldest_;
    const std::uint64_t k = w.Next - oldest_;
    if (k < count) {
      const ItemState& s = states[static_cast<std::size_t>(k)];
      const double gapM = w.AtM - (s.Pos + s.LengthMm * 1e-3);
      // A gap that is no number is looked at again at the next tick.
      if (!(gapM < 0)) w.LookAtM = reachM + (gapM > 0 ? gapM : 0.0);
      else LookAt(j, items, view, readings, nowMs, stepMs, enteredFrom);
    } else {
      // None left to pass: until the next arrives.
      w.LookAtM = std::numeric_limits<double>::infinity();
    }
    nextLook = std::min(nextLook, w.LookAtM);
  }
  nextLookM_ = nextLook;
}

void Sensors::LookAt(std::size_t j, const cls_items& items, ItemView& view, std::vector<SensorReading>& readings,
                     double nowMs, double stepMs, std::size_t enteredFrom) {
  // Items reach the sensors oldest first: each waits for its next one only.
  const std::span<const ItemState> states = items.States();
  const std::uint64_t count = states.size();
  Watch& w = watches_[j];
  const double edgeM = w.AtM;
  if (w.Next < oldest_) w.Next = oldest_;
  // None left to pass: until the next arrives.
  w.LookAtM = std::numeric_limits<double>::infinity();
  while (w.Next - oldest_ < count) {
    const std::size_t k = static_cast<std::size_t>(w.Next - oldest_);
    const ItemState& s = states[k];
    const double frontM = s.Pos + s.LengthMm * 1e-3;
    const double gapM = edgeM - frontM;
    if (!(gapM < 0)) {
      // A gap that is no number is looked at again at the next tick.
      w.LookAtM = reachM_ + (gapM > 0 ? gapM : 0.0);
      break;
    }
    if (k >= enteredFrom) {
      // A sensor nearer the entry than the item is long: its front never passed it.
      ++w.Next;
      continue;
    }
    // The front ran at its roll's pace over the step, so it passed that
    // much before the tick's end.
    const double stepM = s.Roll ? s.Roll->StepM : 0.0;
    double seenMs = stepM > 0 ? nowMs - stepMs * ((frontM - edgeM) / stepM) : nowMs;
    if (seenMs < nowMs - stepMs) seenMs = nowMs - stepMs;
    const double errorMm = noiseMm_ > 0 ? noiseMm_ * Normal() : 0.0;
    // Where the estimate had it as it was seen: where it has it now, less
    // what its roll's drive ran since in this step.
    const double sinceM = stepMs > 0 ? stepM * ((nowMs - seenMs) / stepMs) : 0.0;
    Pending p;
    p.Serial = w.Next;
    p.KnownMs = seenMs + latencyMs_;
    p.OffsetM = (edgeM + errorMm / 1000 - s.LengthMm / 1000) - (view.EstimateM(k) - sinceM);
    pending_.push_back(p);
    // A time that is no number is due at once, as every reading was looked at each tick.
    if (!(p.KnownMs >= nextDueMs_)) nextDueMs_ = p.KnownMs;
    readings.push_back({seenMs, p.KnownMs, j, errorMm});
    ++w.Next;
  }
}

void Sensors::DeliverDue(const cls_items& items, ItemView& view, double nowMs) {
  // Each reading due: the item is where it was seen, carried on since; an
  // item that left before its reading arrived needs it no more.
  const std::uint64_t count = items.Count();
  double nextDue = std::numeric_limits<double>::infinity();
  std::size_t kept = 0;
  for (std::size_t r = 0; r < pending_.size(); ++r) {
    const Pending& p = pending_[r];
    if (p.KnownMs > nowMs) {
      if (p.KnownMs < nextDue) nextDue = p.KnownMs;
      pending_[kept++] = p;
      continue;
    }
    if (p.Serial >= oldest_ && p.Serial - oldest_ < count)
      view.ShiftEstimateM(static_cast<std::size_t>(p.Serial - oldest_), p.OffsetM);
  }
  pending_.resize(kept);
  nextDueMs_ = nextDue;
}

void Sensors::Rebuild(const cls_rolls& rolls, const cls_items& items, ItemView& view) {
  pending_.clear();
  nextDueMs_ = std::numeric_limits<double>::infinity();
  view.Reset(false, rolls);
  oldest_ = 0;
  const std::span<const ItemState> states = items.States();
  for (std::size_t k = 0; k < states.size(); ++k) view.Entered(ItemAt(items, k), states[k].Pos, states[k].LengthMm);
  for (Watch& w : watches_) {
    // The oldest item whose front has not passed the sensor, older ones being further on.
    w = Watch{w.AtM};
    while (w.Next < states.size() && states[w.Next].Pos + states[w.Next].LengthMm / 1000 > w.AtM) ++w.Next;
    w.LookAtM = reachM_;
  }
  nextLookM_ = reachM_;
}

void Sensors::Validate(const cls_rolls& rolls, const cls_items& items, const ItemView& view) const {
  const auto fail = [](const std::string& what) { throw std::logic_error("sensors: " + what); };
  if (view.Exact() != exact_) fail("the view is not as exact as the sensors");
  if (exact_) {
    if (!pending_.empty()) fail("no sensors, yet readings are on their way");
    return;
  }
  view.Validate(rolls);
  if (rolls_ != rolls.Count()) fail("the sensors are not on the line's rolls");
  const std::vector<double>& edges = view.EdgesM();
  if (atMm_.empty() && (watches_.size() + 1 != rolls.Count() ||
                        !std::equal(watches_.begin(), watches_.end(), edges.begin(),
                                    [](const Watch& w, double e) { return w.AtM == e; })))
    fail("not one sensor at each edge between two rolls");
  if (!atMm_.empty() && watches_.size() != atMm_.size()) fail("not one sensor at each place");
  if (onLast_ != (!atMm_.empty() && rolls_ > 1 && watches_.back().AtM > edges[rolls_ - 2]))
    fail("a sensor on Last is not known to be there");
  const std::uint64_t count = items.Count();
  for (std::size_t j = 0; j < watches_.size(); ++j) {
    const Watch& w = watches_[j];
    if (j > 0 && !(w.AtM > watches_[j - 1].AtM)) fail("sensor " + std::to_string(j) + " is not beyond the one before");
    if (w.Next < oldest_ || w.Next - oldest_ > count) fail("sensor " + std::to_string(j) + " waits for no item of the line");
    // An item passes the edges in their order.
    if (j > 0 && w.Next > watches_[j - 1].Next) fail("sensor " + std::to_string(j) + " saw an item the one before it did not");
    if (reachM_ > w.LookAtM) fail("sensor " + std::to_string(j) + " was due a look it did not take");
    if (w.LookAtM < nextLookM_) fail("sensor " + std::to_string(j) + " looks before the sensors look again");
  }
  double nextDue = std::numeric_limits<double>::infinity();
  for (const Pending& p : pending_) {
    if (!(p.KnownMs > lastMs_)) fail("a reading due by the last tick has not reached the controller");
    if (!std::isfinite(p.OffsetM)) fail("a reading on its way is no number");
    nextDue = std::min(nextDue, p.KnownMs);
  }
  if (std::bit_cast<std::uint64_t>(nextDue) != std::bit_cast<std::uint64_t>(nextDueMs_))
    fail("the next reading due is not the earliest on its way");
  if (nextNormal_ > kNormals) fail("the next error drawn is past the block");
}
