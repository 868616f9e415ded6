// A physical line's items are bodies: an item meets the one ahead and is held
// there instead of passing through it, an input distance shorter than an item
// puts it at contact, and the reports count the contacts. Distances run
// centre to centre, so items of unequal lengths touch at half of each.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "motion/drive.h"
#include "motion/item_view.h"
#include "sim/input_model.h"
#include "sim/line.h"
#include "sim/simulation.h"
#include "tests/support/batch_cli.h"

namespace {

using batchtest::CliRun;
using batchtest::ReadFile;
using batchtest::RunCli;
using batchtest::TempDir;

constexpr double kItemMm = 70;
constexpr double kSlackMm = cls_items::kContactSlackMm;

/// The items CSV: its header and rows, split at the commas (it quotes nothing).
struct ItemsCsv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::size_t Column(const std::string& name) const {
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return i;
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
};

ItemsCsv ReadItems(const std::string& text) {
  ItemsCsv csv;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields{""};
    for (char c : line) {
      if (c == ',') fields.emplace_back();
      else fields.back() += c;
    }
    if (csv.header.empty()) csv.header = fields;
    else csv.rows.push_back(fields);
  }
  return csv;
}

/// The value of `"name": N` in the batch tool's JSON.
double JsonFigure(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\": ";
  const std::size_t at = json.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no figure " << name;
    return NAN;
  }
  return std::stod(json.substr(at + key.size()));
}

/// Where an item's centre lies, mm, from its state: its back (Pos) and half its length.
double CentreAtMm(const ItemState& s) { return s.Pos * 1000 + s.LengthMm / 2; }

TEST(Contact, DistancesRunCentreToCentreAndUnequalItemsTouchAtHalfOfEach) {
  // Oldest first: 50, 90 and 70 mm long, backs at 500, 250 and 125 mm, so
  // centres at 525, 295 and 160 mm: 230 and 135 mm apart, touching at 70
  // and 80 mm.
  surface::TPanel panel(992, 89);
  cls_rolls rolls(&panel);
  rolls.Build(3, 1000);
  cls_items items(&panel);
  items.Contact = true;
  for (double mm : {50.0, 90.0, 70.0}) items.AddItem(rolls.At(0), mm);
  items.Items.at(2)->SetPos(0.5);
  items.Items.at(1)->SetPos(0.25);
  items.Items.at(0)->SetPos(0.125);
  items.Advance(1000);  // the rolls stand: only the distances follow the positions
  items.Validate(rolls);
  EXPECT_EQ(items.Items.at(2)->GetDistPrev(), 230);
  EXPECT_EQ(items.Items.at(1)->GetDistPrev(), 135);
  std::vector<std::pair<double, double>> pairs;
  items.ForEachPair([&](double distanceMm, double contactMm) { pairs.emplace_back(distanceMm, contactMm); });
  EXPECT_EQ(pairs, (std::vector<std::pair<double, double>>{{135, 80}, {230, 70}}));
  EXPECT_EQ(items.CentreSlackMm(), 20);
  // The correctors' view reads the same distances from its estimates.
  ItemView view(items);
  view.Reset(false, rolls);
  for (std::size_t i = items.Count(); i-- > 0;)
    view.Entered(*items.Items.at(i), items.Items.at(i)->GetPos(), items.Items.at(i)->GetLengthMm());
  view.Validate(rolls);
  EXPECT_EQ(view.DistPrevMm(*items.Items.at(2)), 230);
  EXPECT_EQ(view.DistPrevMm(*items.Items.at(1)), 135);

  // The newest moved to 62.5 mm behind the back of the one ahead, less than
  // its own length: it overlaps, 72.5 mm centre to centre.
  items.Items.at(0)->SetPos(0.1875);
  EXPECT_THROW(items.Validate(rolls), std::logic_error);
  std::size_t contacts = 0;
  items.AdvanceInContact(1000, contacts);
  items.Validate(rolls);
  const std::span<const ItemState> s = items.States();
  EXPECT_EQ(contacts, 1u);
  EXPECT_NEAR(CentreAtMm(s[1]) - CentreAtMm(s[2]), 80, 1e-9);
  EXPECT_NEAR(items.Items.at(1)->GetDistPrev(), 80, 1e-9);
  EXPECT_TRUE(items.Touching(s[2]));
  EXPECT_FALSE(items.Touching(s[0]));

  // Equally long, a distance is the distance between the backs to the bit.
  ItemState older, newer;
  older.LengthMm = newer.LengthMm = 70.000001;
  older.Pos = 0.7;
  newer.Pos = 0.1 + 0.2;
  EXPECT_EQ(ItemState::CentreMm(older, newer), (older.Pos - newer.Pos) * 1000);
  EXPECT_EQ(cls_items::ContactMm(older, newer), 70.000001);
}

TEST(Contact, AnArrivingItemEntersItsDistanceFromTheOneBeforeCentreToCentreOrAtContact) {
  // The first item takes the line's length, 50 mm; the trace gives the rest:
  // 90 mm at 200 mm, 70 mm at 60 mm (short of their 80 mm: at contact), 40
  // mm at 300 mm from where the 70 mm one was due, 20 mm ahead of where
  // contact put it.
  SimSettings settings;
  LineDescription line = DesignedLine(992, 89, settings);
  line.ItemLengthMm = 50;
  Simulation sim(992, 89);
  sim.StartUp(settings);
  sim.UseLine(line);
  std::deque<InputPlace> places = {{200, false, 90}, {60, false, 70}, {300, false, 40}};
  sim.SpacingSource = [&places]() -> std::optional<InputPlace> {
    if (places.empty()) return std::nullopt;
    const InputPlace p = places.front();
    places.pop_front();
    return p;
  };
  sim.Start();
  struct Seen {
    double lengthMm, distanceMm;
    bool atContact;
  };
  std::vector<Seen> seen;
  for (int t = 0; t < 40 * 5 && seen.size() < 4; ++t) {
    const StepEvents& e = sim.Tick();
    sim.Validate();
    if (e.Arrivals().empty()) continue;
    const std::span<const ItemState> s = sim.SimItems->States();
    const double distance = s.size() > 1 ? CentreAtMm(s[s.size() - 2]) - CentreAtMm(s.back()) : NAN;
    seen.push_back({e.Arrivals().front().LengthMm, distance, e.Arrivals().front().AtContact});
  }
  ASSERT_EQ(seen.size(), 4u);
  const double lengths[] = {50, 90, 70, 40}, distances[] = {NAN, 200, 80, 280};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("item " + std::to_string(i + 1));
    EXPECT_EQ(seen[i].lengthMm, lengths[i]);
    if (i > 0) {
      EXPECT_NEAR(seen[i].distanceMm, distances[i], 1e-6);
    }
    EXPECT_EQ(seen[i].atContact, i == 2);
  }
}

TEST(Contact, FromTheItemsCsvNoOutputDistanceIsBelowThePairsContactAndNoItemPassesAnother) {
  // The start-up settings as a physical line (--cycle-ms): 70 mm items, and
  // lengths drawn from 40 to 100 mm, whose pairs touch at half of each.
  struct Case {
    const char* corrector;
    const char* varDist;
    const char* lengths;  ///< --item-length
    const char* duration;
  };
  const std::vector<Case> cases = {{"draft", "100", "70", "900"},       {"tracking", "100", "70", "900"},
                                   {"draft", "250", "70", "900"},       {"tracking", "250", "70", "900"},
                                   {"draft", "100", "40:100", "300"},   {"tracking", "100", "40:100", "300"},
                                   {"draft", "250", "40:100", "300"},   {"tracking", "250", "40:100", "300"}};
  std::uint64_t draftWideContacts = 0;
  for (const Case& c : cases) {
    for (const char* seed : {"1", "2", "3"}) {
      SCOPED_TRACE(std::string(c.corrector) + ", 300 +- " + c.varDist + " mm, items " + c.lengths + " mm, seed " + seed);
      TempDir dir;
      const CliRun r = RunCli({"--cycle-ms", "25", "--corrector", c.corrector, "--var-dist", c.varDist, "--item-length",
                               c.lengths, "--seed", seed, "--duration", c.duration, "--quiet", "--json", "--items-csv",
                               dir.File("items.csv")});
      ASSERT_EQ(r.status, 0) << r.err;
      const ItemsCsv csv = ReadItems(ReadFile(dir.File("items.csv")));
      ASSERT_GT(csv.rows.size(), 300u);
      const std::size_t out = csv.Column("output_distance_mm"), exit = csv.Column("exit_time_s"),
                        flag = csv.Column("left_in_contact"), length = csv.Column("item_length_mm");
      double lastExit = 0, leastContact = INFINITY;
      std::uint64_t flagged = 0;
      for (std::size_t i = 0; i < csv.rows.size(); ++i) {
        const std::vector<std::string>& row = csv.rows[i];
        ASSERT_EQ(row.size(), csv.header.size());
        // Items leave in the order they came: none got past the one ahead.
        if (!row[exit].empty()) {
          const double t = std::stod(row[exit]);
          EXPECT_GE(t, lastExit) << "item " << row[0] << " left before the one ahead of it";
          lastExit = t;
        }
        flagged += row[flag] == "1";
        if (i + 1 == csv.rows.size()) break;
        // The row's distance is to its follower, the next row; the file's
        // figures carry six decimals.
        const std::vector<std::string>& next = csv.rows[i + 1];
        const double contactMm = (std::stod(row[length]) + std::stod(next[length])) / 2;
        leastContact = std::min(leastContact, contactMm);
        if (row[out].empty()) {
          EXPECT_NE(next[flag], "1") << "item " << next[0];
          continue;
        }
        const double d = std::stod(row[out]);
        EXPECT_GE(d, contactMm - 1e-5) << "item " << row[0];
        // Flagged exactly when its distance to the item ahead is their contact distance.
        EXPECT_EQ(next[flag] == "1", d < contactMm + 1e-5) << "item " << next[0] << ", " << d << " mm behind";
      }
      EXPECT_EQ(JsonFigure(r.out, "overtakes"), 0);
      EXPECT_EQ(JsonFigure(r.out, "touches"), 0);
      EXPECT_GE(JsonFigure(r.out, "min_distance_mm"), leastContact - 1e-5);
      EXPECT_EQ(JsonFigure(r.out, "left_in_contact"), static_cast<double>(flagged));
      if (std::string(c.corrector) == "draft" && std::string(c.varDist) == "250")
        draftWideContacts += static_cast<std::uint64_t>(JsonFigure(r.out, "contacts"));
    }
  }
  EXPECT_GT(draftWideContacts, 0u) << "the draft at 300 +- 250 mm is known to bring items into contact";
}

TEST(Contact, ATraceWithLengthsPutsEachInputShorterThanItsPairsContactAtContactAndCountsIt) {
  // The first item is 50 mm (--item-length); each line gives the distance to
  // the next item and that item's length. Short of their contact: 60 mm
  // between 50 and 90 (70), 75 between 90 and 70 (80), 45 between 40 and 60 (50);
  // 70 mm between 70 and 70 and 55 between 70 and 40 are not.
  TempDir dir;
  const std::string trace = dir.Write("trace.csv",
                                      "distance_mm,item_length_mm\n60,90\n75,70\n300,70\n70,70\n55,40\n45,60\n"
                                      "320,100\n280,50\n310,80\n");
  for (const char* corrector : {"draft", "tracking"}) {
    SCOPED_TRACE(corrector);
    const CliRun r = RunCli({"--cycle-ms", "25", "--corrector", corrector, "--item-length", "50", "--input-distances",
                             trace, "--warmup", "0", "--quiet", "--json", "--items-csv", dir.File("items.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(JsonFigure(r.out, "inputs_at_contact"), 3);
    EXPECT_EQ(JsonFigure(r.out, "overtakes"), 0);
    const ItemsCsv csv = ReadItems(ReadFile(dir.File("items.csv")));
    ASSERT_EQ(csv.rows.size(), 10u);
    const std::size_t out = csv.Column("output_distance_mm"), length = csv.Column("item_length_mm");
    for (std::size_t i = 0; i + 1 < csv.rows.size(); ++i) {
      const double contactMm = (std::stod(csv.rows[i][length]) + std::stod(csv.rows[i + 1][length])) / 2;
      ASSERT_FALSE(csv.rows[i][out].empty()) << "item " << i + 1 << " did not leave with a follower";
      EXPECT_GE(std::stod(csv.rows[i][out]), contactMm - 1e-5) << "item " << i + 1;
    }
  }
}

/// A line that cannot space its items: no correction, so each roll runs at its
/// planned speed, from 45 m/min on First down to 30 m/min on Last, and 100 mm
/// on First become about 67 mm on Last, less than an item. The input rate
/// (450 a minute) is above what Last passes at contact (about 429), so the
/// items back up onto First, where new ones arrive at contact.
struct Crowding {
  SimSettings settings;
  LineDescription line;
  Crowding() {
    settings.MeanD = 100;
    settings.VarD = 0;
    settings.MaxVel = 0;
    settings.MaxAcc = 0;
    line = DesignedLine(992, 89, settings);
  }
};

/// What a run of the crowding line showed, tick by tick.
struct Seen {
  double leastOutputMm = INFINITY, leastPitchMm = INFINITY;
  std::uint64_t departures = 0, leftInContact = 0, atContact = 0, ticksInContact = 0;
  std::uint64_t sliding = 0;  ///< roll-ticks with an item on it that did not hold
};

Seen RunCrowding(const LineDescription& line, const SimSettings& settings, bool contact, int ticks) {
  Simulation sim(992, 89);
  sim.StartUp(settings);
  sim.SetContact(contact);
  sim.UseLine(line);
  sim.Start();
  Seen s;
  for (int t = 0; t < ticks; ++t) {
    const StepEvents& e = sim.Tick();
    sim.Validate();
    for (const StepEvents::Departure& d : e.Departures()) {
      if (d.OnLine < 2) continue;
      ++s.departures;
      s.leastOutputMm = std::min(s.leastOutputMm, d.DistPrevMm);
      s.leftInContact += d.InContact;
    }
    for (const StepEvents::Arrival& a : e.Arrivals()) s.atContact += a.AtContact;
    s.leastPitchMm = std::min(s.leastPitchMm, e.MinPitchMm());
    s.ticksInContact += e.InContact() != 0;
    for (std::uint8_t f : sim.Sliding()) s.sliding += f;
  }
  return s;
}

TEST(Contact, AnItemOnAFasterRollIsHeldAtContactAndAShortInputIsPutThere) {
  const Crowding c;
  const int ticks = 4 * 60 * 40;  // four minutes of 25 ms
  // As points the items overlap: the fixture shows what contact stops.
  const Seen points = RunCrowding(c.line, c.settings, false, ticks);
  EXPECT_LT(points.leastOutputMm, kItemMm - 1);
  EXPECT_EQ(points.atContact + points.leftInContact + points.ticksInContact, 0u);

  const Seen bodies = RunCrowding(c.line, c.settings, true, ticks);
  ASSERT_GT(bodies.departures, 100u);
  EXPECT_GE(bodies.leastOutputMm, kItemMm - kSlackMm);
  EXPECT_GE(bodies.leastPitchMm, kItemMm - kSlackMm);
  // Every item leaves touching the one behind it, and the queue reaches First.
  EXPECT_EQ(bodies.leftInContact, bodies.departures);
  EXPECT_GT(bodies.atContact, 0u);
  EXPECT_GT(bodies.ticksInContact, 0u);
}

TEST(Contact, AnItemInContactIsDrawnInAColourOfItsOwn) {
  const Crowding c;
  Simulation sim(992, 89);
  sim.StartUp(c.settings);
  sim.UseLine(c.line);
  sim.Start();
  for (int t = 0; t < 15 * 40; ++t) sim.Tick();  // contacts on the last rolls, none yet on First
  const std::span<const ItemState> s = sim.SimItems->States();
  std::size_t touching = 0, apart = 0;
  for (std::size_t i = 0; i < sim.SimItems->Items.size(); ++i) {
    const cls_item& item = *sim.SimItems->Items[i];
    item.Left();  // looked at, as the panel's paint does
    // Items runs from the newest, the block from the oldest.
    const ItemState& state = s[s.size() - 1 - i];
    const bool inContact = sim.SimItems->Touching(state);
    EXPECT_EQ(item.Brush.Color, inContact ? surface::RGB(0, 114, 178) : surface::RGB(249, 180, 22));
    (inContact ? touching : apart) += 1;
  }
  EXPECT_GT(touching, 0u);
  EXPECT_GT(apart, 0u);
}

TEST(Contact, UnderAGripItemsHeldAtContactSlideOnTheirRolls) {
  // Friction 0.3 follows the planned steps between the rolls (3.75 m/min at a
  // hand-over, within 4.4 m/min a cycle): as points no item slides. As bodies
  // the queue holds the items on First at the pace of Last, 15 m/min below
  // their roll, beyond what the grip follows: they slide, and it shows.
  Crowding c;
  c.line.GripMu = 0.3;
  const Seen points = RunCrowding(c.line, c.settings, false, 4 * 60 * 40);
  EXPECT_EQ(points.sliding, 0u);
  const Seen s = RunCrowding(c.line, c.settings, true, 4 * 60 * 40);
  ASSERT_GT(s.departures, 100u);
  EXPECT_GE(s.leastPitchMm, kItemMm - kSlackMm);
  EXPECT_EQ(s.leftInContact, s.departures);
  EXPECT_GT(s.sliding, 0u);
}

TEST(Contact, UnderAGripAHeldItemTakesThePaceAheadAndRegainsItsRollsByTheGrip) {
  // 300 +- 250 mm under the draft: contacts begin and end all along the line.
  SimSettings settings;
  settings.VarD = 250;
  LineDescription line = DesignedLine(992, 89, settings);
  line.GripMu = 0.3;
  Simulation sim(992, 89);
  sim.StartUp(settings);
  sim.UseLine(line);
  sim.Start();
  const double stepMMin = GripAccMMinS(*line.GripMu) * line.CycleMs / 1000;  // the grip's change a cycle
  std::vector<double> was;  // each item's speed after the last tick, by entry number
  std::uint64_t held = 0, regained = 0;
  for (int t = 0; t < 40 * 60 * 10; ++t) {
    sim.Tick();
    sim.Validate();
    const std::span<const ItemState> s = sim.SimItems->States();
    const std::size_t first = sim.ItemsEntered - s.size();  // entry number of the oldest
    was.resize(sim.ItemsEntered, NAN);
    for (std::size_t k = 0; k < s.size(); ++k) {
      const double v = s[k].SpeedMMin, before = was[first + k];
      const bool inContact =
          k > 0 && cls_items::InContact(ItemState::CentreMm(s[k - 1], s[k]), cls_items::ContactMm(s[k - 1], s[k]));
      if (inContact) {
        // Held, it goes at the pace of the one ahead; touching, no faster.
        ASSERT_LE(v, s[k - 1].SpeedMMin + 1e-5) << "tick " << t << ", item " << first + k;
        held += v == s[k - 1].SpeedMMin;
      } else if (!std::isnan(before) && s[k].Roll) {
        ASSERT_LE(std::fabs(v - before), stepMMin * (1 + 1e-12)) << "tick " << t << ", item " << first + k;
        regained += v != s[k].Roll->GetDriveSpeed();
      }
      was[first + k] = v;
    }
  }
  EXPECT_GT(held, 0u);
  EXPECT_GT(regained, 0u) << "no item was ever on its way back to its roll's speed";
}

TEST(Contact, TheDesignedLineKeepsItsPointsAndItsReports) {
  // No contact figure and no contact column: its items pass as they did.
  TempDir dir;
  const CliRun r = RunCli({"--var-dist", "250", "--duration", "600", "--quiet", "--json", "--items-csv",
                           dir.File("items.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("contact"), std::string::npos);
  EXPECT_GT(JsonFigure(r.out, "touches"), 0);
  const ItemsCsv csv = ReadItems(ReadFile(dir.File("items.csv")));
  EXPECT_EQ(csv.header.back(), "measured");
}

}  // namespace
