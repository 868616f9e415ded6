// The window on a line file: "File > Apri linea..." runs the line the batch
// tool's --line runs, its fields read-only with the line's values and its
// rolls drawn to scale; a bad file changes nothing; "Salva linea..." writes
// what --line reads back; the copied command carries the file; "Chiudi linea"
// gives the designed window back, pixel for pixel.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/line_file.h"
#include "batch/cli.h"
#include "batch/options.h"
#include "batch/runner.h"
#include "sim/line.h"
#include "ui/language.h"
#include "ui/live_run.h"
#include "ui/panel_widget.h"
#include "ui/unt_MainForm.h"
#include "tests/support/window_hooks.h"

namespace {

/// A line unlike the start-up values in every field it gives: four rolls of
/// their own lengths, a 10 ms cycle, drives and a grip that bind.
LineDescription FourRolls() {
  LineDescription line;
  line.CycleMs = 10;
  line.RollLengthsMm = {400, 500, 600, 700};
  line.FirstLengthMm = 900;
  line.LastLengthMm = 800;
  line.ItemLengthMm = 90;
  line.MeanDistMm = 280;
  line.VarDistMm = 90;
  line.InSpeedMMin = 40;
  line.OutDistMm = 210;
  line.OutSpeedMMin = 33;
  line.MaxVelMMin = 120;
  line.MaxAccMMinS = 60;
  line.Profile = 1;
  line.Drives.assign(6, DriveLimits{0, 150, 300, 6000});
  line.GripMu = 0.3;
  return line;
}

std::vector<std::string> Words(const QString& line) {
  std::vector<std::string> w;
  for (const QString& p : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) w.push_back(p.toStdString());
  return w;
}

/// A started window whose boxes are recorded, with files of its own.
class LineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    form = std::make_unique<TMainForm>();
    form->ChooseSeed(31);
    form->actResetSimExecute();
    form->show();
  }
  void TearDown() override {
    TMainForm::OpenPathHook = nullptr;
    TMainForm::SavePathHook = nullptr;
    form.reset();
    SetUiLanguage(UiLanguage::Italian);
    QApplication::processEvents();
  }
  QString Write(const char* name, const std::string& text) {
    const QString path = dir.filePath(QLatin1String(name));
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    return path;
  }
  /// "File > Apri linea..." on `path`, through the menu entry and its guard.
  void Open(const QString& path) {
    TMainForm::OpenPathHook = [path] { return path; };
    Find<QAction>("mnuOpenLine")->trigger();
  }
  void Save(const QString& path) {
    TMainForm::SavePathHook = [path] { return path; };
    Find<QAction>("mnuSaveLine")->trigger();
  }
  template <class W>
  W* Find(const char* name) {
    W* w = form->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLineEdit* Edit(FieldId f) { return Find<QLineEdit>(FieldOf(f).Name); }
  std::vector<std::string> FieldTexts() {
    std::vector<std::string> t;
    for (const EntryField& e : kFields) t.push_back(Edit(e.Id)->text().toStdString());
    return t;
  }
  /// Starts the run and gives the timer `n` ticks (on a physical line each
  /// runs the cycles the time ratio grants it).
  void Run(int n) {
    if (!form->Sim().Running) form->actStartSimExecute();
    form->Timer()->stop();
    for (int i = 0; i < n; ++i) form->tmrSimTimer();
  }
  /// The items file of the window's run since the reset, as "Salva CSV..." writes it.
  std::string WindowItems() {
    std::ostringstream out;
    form->Live().WriteItemsCsv(out);
    return out.str();
  }
  /// The items file the batch tool writes for `args` (the program's name left out).
  std::string BatchItems(std::vector<std::string> args) {
    const std::string path = dir.filePath(QStringLiteral("batch-items.csv")).toStdString();
    args.insert(args.end(), {"--items-csv", path, "--quiet"});
    std::ostringstream out, err;
    EXPECT_EQ(batch::Main(args, batch::CliEnv{out, err, 0, {}, {}, {}}), 0) << err.str();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  QImage Panel() { return Find<PanelWidget>("pnlSim")->grab().toImage(); }

  QTemporaryDir dir;
  std::vector<std::string> errors;
  testhooks::Separator separator;
  testhooks::Messages messageHook{[](const std::string&) {}};
  testhooks::WindowBoxes boxes{[this](const QString& text) { errors.push_back(text.toStdString()); }, nullptr};
  std::unique_ptr<TMainForm> form;
};

// Every field the line gives shows its value and takes no edit, in grey with
// a hint naming the file; the time ratio stays editable and paces the line's
// cycles without changing them; "Chiudi linea" gives back the designed window.
TEST_F(LineWindowTest, ALineFileGivesTheFieldsItsValuesAndTakesTheirEdits) {
  const QImage designed = Panel();
  const QPalette designedPalette = Edit(FieldId::MeanD)->palette();
  const LineDescription line = FourRolls();
  const QString path = Write("four.json", LineToJson(line));
  Open(path);
  ASSERT_TRUE(errors.empty()) << errors.front();
  ASSERT_NE(form->Sim().Line(), nullptr);
  EXPECT_EQ(*form->Sim().Line(), line);
  EXPECT_EQ(form->LineFile(), QFileInfo(path).absoluteFilePath());

  const struct {
    FieldId field;
    const char* text;
  } shown[] = {{FieldId::NumRolls, "4"}, {FieldId::MeanD, "280"}, {FieldId::VarD, "90"},    {FieldId::InVel, "40"},
               {FieldId::OutDist, "210"}, {FieldId::OutVel, "33"}, {FieldId::MaxVel, "120"}, {FieldId::MaxAcc, "60"},
               {FieldId::SpaceRatio, "200"}};
  for (const auto& row : shown) {
    QLineEdit* e = Edit(row.field);
    SCOPED_TRACE(FieldOf(row.field).Name);
    EXPECT_EQ(e->text().toStdString(), row.text);
    EXPECT_TRUE(e->isReadOnly());
    EXPECT_TRUE(form->LineGoverns(row.field));
    EXPECT_EQ(e->palette().color(QPalette::Base), e->palette().color(QPalette::Window));
    EXPECT_TRUE(e->toolTip().startsWith(QStringLiteral("Dalla linea four.json"))) << e->toolTip().toStdString();
  }
  EXPECT_FALSE(Edit(FieldId::TimeRatio)->isReadOnly());
  EXPECT_TRUE(Find<QRadioButton>("rdbTriangular")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>("rdbLinear")->isEnabled());
  auto* label = Find<QLabel>("lblLine");
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text().toStdString(), "Linea: four.json");
  EXPECT_TRUE(Find<QAction>("mnuCloseLine")->isEnabled());

  // The live views take every cycle of a timer tick, the speeds those the
  // drives give: at the start they are still coming up to the speeds asked.
  Run(1);
  const batch::SpeedHistory& speeds = form->Live().Speeds();
  ASSERT_EQ(speeds.Size(), 2u);
  bool heldBack = false;
  for (std::size_t i = 0; i < form->Sim().SimRolls->Count(); ++i) {
    const cls_roll& roll = *form->Sim().SimRolls->At(i);
    EXPECT_EQ(speeds.Speed(1, i), roll.GetDriveSpeed()) << "roll " << i;
    heldBack = heldBack || roll.GetDriveSpeed() != roll.GetSpeed();
  }
  EXPECT_TRUE(heldBack) << "no drive gives less than asked here: the speeds tell nothing apart";

  // Applying a field the line gives, or the profile, changes nothing of the run.
  Run(39);
  const double time = form->Sim().SimTime;
  ASSERT_GT(time, 0);
  Edit(FieldId::NumRolls)->setText(QStringLiteral("2"));
  form->edtNumRollsExit();
  form->edtMeanDExit();
  form->rdbLinearClick();
  form->actUpdateAllExecute();
  EXPECT_EQ(form->Sim().SimTime, time);
  EXPECT_EQ(form->Sim().SimRolls->Count(), 6u);
  EXPECT_EQ(Edit(FieldId::NumRolls)->text().toStdString(), "4");
  EXPECT_TRUE(Find<QRadioButton>("rdbTriangular")->isChecked());
  EXPECT_EQ(form->Sim().SimMotion->Profile, 1);

  // 500 ms/s gives 25 ms a timer tick, two and a half 10 ms cycles; 100 ms/s
  // one cycle every second tick. The step stays the line's cycle.
  const double before = form->Sim().SimTime;
  Run(4);
  EXPECT_DOUBLE_EQ(form->Sim().SimTime - before, 100);
  QLineEdit* ratio = Edit(FieldId::TimeRatio);
  ratio->setText(QStringLiteral("100"));
  form->edtTimeRatioExit();
  const double slower = form->Sim().SimTime;
  Run(4);
  EXPECT_DOUBLE_EQ(form->Sim().SimTime - slower, 20);
  EXPECT_EQ(form->Sim().SimTimeStep, 10);
  EXPECT_TRUE(form->WhyNotRepeated().isEmpty()) << "the pace is no setting of the line's run";
  ratio->setText(QStringLiteral("500"));
  form->edtTimeRatioExit();

  // Back to the designed line: the line's values are the designed run's, and
  // the start-up line of examples/line.json leaves the panel as it started.
  Find<QAction>("mnuCloseLine")->trigger();
  EXPECT_EQ(form->Sim().Line(), nullptr);
  EXPECT_FALSE(form->LineFile());
  EXPECT_FALSE(label->isVisible());
  EXPECT_FALSE(Find<QAction>("mnuCloseLine")->isEnabled());
  EXPECT_EQ(form->Sim().SimRolls->Count(), 6u);
  EXPECT_EQ(form->Sim().SimMotion->MeanD, 280);
  EXPECT_EQ(form->Sim().SimTime, 0);
  for (const EntryField& e : kFields) EXPECT_FALSE(Edit(e.Id)->isReadOnly()) << e.Name;
  EXPECT_EQ(Edit(FieldId::MeanD)->palette(), designedPalette);
  EXPECT_TRUE(Find<QRadioButton>("rdbLinear")->isEnabled());

  Open(QStringLiteral(QUILLMERE_SOURCE_DIR "/examples/line.json"));
  ASSERT_NE(form->Sim().Line(), nullptr);
  EXPECT_EQ(form->Sim().Line()->RollLengthsMm, (std::vector<double>{400, 400, 400}));
  EXPECT_NE(Panel(), designed);
  form->CloseLine();
  EXPECT_EQ(Panel(), designed);
  EXPECT_TRUE(errors.empty());
}

// A file that gives no line says why, naming the file and the key, and leaves
// the run, the line in force and the fields as they were.
TEST_F(LineWindowTest, ABadFileSaysWhyAndChangesNothing) {
  std::string good = LineToJson(FourRolls());
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"not-json.json", "{ \"format\": 1,", "not JSON"},
      {"misspelt.json", replaced("\"roll_lengths_mm\"", "\"roll_lenghts_mm\""), "roll_lenghts_mm"},
      {"negative.json", replaced("\"first_length_mm\": 900", "\"first_length_mm\": -900"), "first_length_mm"},
      {"short-list.json", replaced("\"roll_max_acc_m_min_s\": [300, 300, 300, 300, 300, 300]",
                                   "\"roll_max_acc_m_min_s\": [300, 300]"),
       "roll_max_acc_m_min_s"},
      {"wrong-type.json", replaced("\"mean_dist_mm\": 280", "\"mean_dist_mm\": \"280\""), "mean_dist_mm"},
      {"min-above-max.json", replaced("[0, 150]", "[200, 150]"), "roll_speed_range_m_min"},
  };
  for (bool onALine : {false, true}) {
    if (onALine) Open(Write("good.json", good));
    ASSERT_TRUE(errors.empty());
    Run(30);
    const double time = form->Sim().SimTime;
    const std::size_t items = form->Sim().SimItems->Count();
    const std::vector<std::string> texts = FieldTexts();
    const std::optional<QString> file = form->LineFile();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (onALine ? " over a line" : " over the designed line"));
      Open(Write(c.name, c.text));
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors.front().find("La linea non è stata aperta."), std::string::npos) << errors.front();
      EXPECT_NE(errors.front().find(c.name), std::string::npos) << errors.front();
      EXPECT_NE(errors.front().find(c.says), std::string::npos) << errors.front();
      errors.clear();
      EXPECT_EQ(form->LineFile(), file);
      EXPECT_EQ(form->Sim().Line() != nullptr, onALine);
      EXPECT_EQ(form->Sim().SimTime, time);
      EXPECT_EQ(form->Sim().SimItems->Count(), items);
      EXPECT_TRUE(form->Sim().Running);
      EXPECT_EQ(FieldTexts(), texts);
    }
    Open(dir.filePath(QStringLiteral("missing.json")));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find("missing.json: cannot be read"), std::string::npos) << errors.front();
    errors.clear();
    EXPECT_EQ(form->Sim().SimTime, time);
  }
}

// What "Salva linea..." writes reads back as the line in force: the physical
// line, or the designed run's line, on which --line repeats the window's run.
// A save that cannot be made says so and leaves no file.
TEST_F(LineWindowTest, ASavedLineReadsBackAsTheLineInForce) {
  Open(Write("four.json", LineToJson(FourRolls())));
  const QString saved = dir.filePath(QStringLiteral("saved.json"));
  Save(saved);
  ASSERT_TRUE(errors.empty());
  EXPECT_EQ(ReadLineFile(saved.toStdString()), *form->Sim().Line());

  form->CloseLine();
  Edit(FieldId::TimeRatio)->setText(QStringLiteral("700"));
  Edit(FieldId::SpaceRatio)->setText(QStringLiteral("400"));
  form->edtTimeRatioExit();
  form->edtSpaceRatioExit();
  form->actStopSimExecute();
  Run(2500);
  ASSERT_GT(form->Live().ItemsLeft(), 50u);
  const QString designed = dir.filePath(QStringLiteral("designed.json"));
  Save(designed);
  ASSERT_TRUE(errors.empty());
  const batch::RunOptions o = form->RunInForce();
  const LineDescription line = ReadLineFile(designed.toStdString());
  EXPECT_EQ(line, DesignedLine(o.PanelWidth, o.PanelHeight, o.Settings));
  EXPECT_EQ(line.CycleMs, 35);
  EXPECT_EQ(line.Rolls(), 4u);

  std::vector<std::string> args = Words(form->BatchCommand());
  args.erase(args.begin());
  args.insert(args.end(), {"--line", designed.toStdString()});
  ASSERT_TRUE(batch::ParseArgs(args).Run.Line);
  // The same items; a physical line's file has two columns more.
  std::istringstream physical(BatchItems(args)), window(WindowItems());
  std::string p, w;
  std::size_t rows = 0;
  while (std::getline(window, w)) {
    ASSERT_TRUE(std::getline(physical, p));
    p.erase(p.rfind(','));
    p.erase(p.rfind(','));
    ASSERT_EQ(p, w) << "row " << rows;
    ++rows;
  }
  EXPECT_FALSE(std::getline(physical, p));
  EXPECT_GT(rows, 50u);

  // A folder that is not there, and a designed run with no cycle (a time ratio of 0).
  Save(dir.filePath(QStringLiteral("no-such-folder/line.json")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors.front().find("La linea non è stata salvata."), std::string::npos) << errors.front();
  EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("no-such-folder"))).exists());
  Edit(FieldId::TimeRatio)->setText(QStringLiteral("0"));
  form->edtTimeRatioExit();
  Save(dir.filePath(QStringLiteral("stopped.json")));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors.back().find("La linea non è stata salvata."), std::string::npos) << errors.back();
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("stopped.json"))));
}

// The copied command runs the line file, and the batch tool's run of it is
// the window's, item for item; once the file holds another line the command
// says it no longer repeats the run.
TEST_F(LineWindowTest, TheCopiedCommandCarriesTheLineFile) {
  const QString path = Write("four.json", LineToJson(FourRolls()));
  Open(path);
  form->actStopSimExecute();
  Run(1500);
  ASSERT_GT(form->Live().ItemsLeft(), 50u);

  Find<QAction>("mnuCopyBatch")->trigger();
  const QString command = QGuiApplication::clipboard()->text();
  EXPECT_FALSE(command.startsWith(QLatin1Char('#'))) << command.toStdString();
  std::vector<std::string> args = Words(command);
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args.at(1), "--line");
  EXPECT_EQ(args.at(2), QFileInfo(path).absoluteFilePath().toStdString());
  args.erase(args.begin());
  const batch::RunOptions run = batch::ParseArgs(args).Run;
  ASSERT_TRUE(run.Line);
  EXPECT_EQ(*run.Line, FourRolls());
  EXPECT_EQ(run.Seed, 31u);
  EXPECT_EQ(BatchItems(args), WindowItems());

  LineDescription other = FourRolls();
  other.CycleMs = 20;
  Write("four.json", LineToJson(other));
  EXPECT_TRUE(form->BatchCommand().startsWith(QStringLiteral("# non ripete la corsa: il file ")));
  EXPECT_TRUE(errors.empty());
}

// A line file with flights: the window's corrector aims at them and its meter
// measures against them, item for item as the batch tool does on that file.
TEST_F(LineWindowTest, ALineWithFlightsIsRunAndMeasuredAgainstThem) {
  LineDescription line = FourRolls();
  line.FlightPitchMm = 210;
  line.FlightPhaseMm = 30;
  const QString path = Write("flights.json", LineToJson(line));
  Open(path);
  Find<QAction>("mnuCorrTracking")->trigger();
  form->actStopSimExecute();
  Run(1500);
  ASSERT_GT(form->Live().ItemsLeft(), 50u);
  const batch::FlightTarget& flights = form->Live().Flights();
  EXPECT_EQ(flights.PitchMm, 210);
  EXPECT_EQ(flights.PhaseMm, 30);
  EXPECT_EQ(flights.ToleranceMm, (210 - 90) / 2.0) << "half the pitch less half the line's item";
  const std::string items = WindowItems();
  EXPECT_NE(items.substr(0, items.find('\n')).find(",flight,flight_offset_mm,in_flight"), std::string::npos);
  EXPECT_EQ(BatchItems({"--line", path.toStdString(), "--corrector", "tracking", "--seed", "31", "--warmup", "0",
                        "--duration", std::to_string(form->Sim().SimTime / 1000.0)}),
            items);
  // Landed in them: every item that left, but for the first few of the run.
  std::size_t left = 0, in = 0;
  std::istringstream rows(items);
  for (std::string row; std::getline(rows, row);) {
    if (row.find(",,,") != std::string::npos || row.rfind("item,", 0) == 0) continue;
    ++left;
    in += row.back() == '1';
  }
  EXPECT_GE(in + 3, left) << items;
  EXPECT_TRUE(errors.empty());
}

// The captions the line brings follow the language, also when it changes
// while the line is in force, and the fields stay read-only through it.
TEST_F(LineWindowTest, TheLinesCaptionsFollowTheLanguage) {
  Open(Write("four.json", LineToJson(FourRolls())));
  ASSERT_TRUE(SetUiLanguage(UiLanguage::English));
  QApplication::processEvents();
  EXPECT_EQ(Find<QLabel>("lblLine")->text().toStdString(), "Line: four.json");
  EXPECT_TRUE(Edit(FieldId::MeanD)->toolTip().startsWith(QStringLiteral("From the line four.json")));
  EXPECT_TRUE(Edit(FieldId::MaxAcc)->toolTip().startsWith(QStringLiteral("From the line four.json")));
  EXPECT_TRUE(Edit(FieldId::MeanD)->isReadOnly());
  EXPECT_EQ(Edit(FieldId::MeanD)->palette().color(QPalette::Base), Edit(FieldId::MeanD)->palette().color(QPalette::Window));
  for (auto [action, text] : {std::pair{"mnuOpenLine", "&Open line..."}, {"mnuSaveLine", "&Save line..."},
                              {"mnuCloseLine", "&Close line"}})
    EXPECT_EQ(Find<QAction>(action)->text().toStdString(), text);
  ASSERT_TRUE(SetUiLanguage(UiLanguage::Italian));
  QApplication::processEvents();
  EXPECT_EQ(Find<QLabel>("lblLine")->text().toStdString(), "Linea: four.json");
  EXPECT_TRUE(Edit(FieldId::MeanD)->toolTip().startsWith(QStringLiteral("Dalla linea four.json")));
  EXPECT_TRUE(errors.empty());
}

// Each roll is drawn at its own length and the item at its own, on one scale
// that fits the line to the panel's width; a resize re-fits the drawing and
// moves nothing of the line or the run.
TEST_F(LineWindowTest, ThePanelDrawsTheLineToScale) {
  const LineDescription line = FourRolls();
  Open(Write("four.json", LineToJson(line)));
  Run(200);
  ASSERT_GT(form->Sim().SimItems->Count(), 0u);
  auto* panel = Find<PanelWidget>("pnlSim");
  EXPECT_TRUE(panel->FitsToWidth());
  const int surfaceWidth = form->Sim().Panel.Width();
  EXPECT_EQ(surfaceWidth, 900000 + 2200000 + 800000);

  std::vector<double> lengths{line.FirstLengthMm};
  lengths.insert(lengths.end(), line.RollLengthsMm.begin(), line.RollLengthsMm.end());
  lengths.push_back(line.LastLengthMm);
  const double total = 900 + 2200 + 800;
  const auto& items = form->Sim().SimItems->Items;
  const int itemLeft = items.front()->Left();
  for (int width : {992, 1400}) {
    form->resize(width, form->height());
    SCOPED_TRACE(width);
    ASSERT_EQ(panel->width(), width);
    const double pxPerMm = width / total;
    double right = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const PanelWidget::Box b = panel->DrawnBox(*form->Sim().SimRolls->At(i)->Shape);
      EXPECT_NEAR(b.Left, right, 1e-9) << "roll " << i;
      EXPECT_NEAR(b.Right - b.Left, lengths[i] * pxPerMm, 1e-9) << "roll " << i;
      // Its name keeps its size, centred on the roll as drawn.
      const surface::TLabel& name = *form->Sim().SimRolls->At(i)->NameLabel;
      const PanelWidget::Box n = panel->DrawnBox(name);
      EXPECT_EQ(n.Right - n.Left, name.Width());
      EXPECT_NEAR((n.Left + n.Right) / 2, (b.Left + b.Right) / 2, 1.0) << "roll " << i;
      right = b.Right;
    }
    EXPECT_NEAR(right, width, 1e-9);
    const PanelWidget::Box item = panel->DrawnBox(*items.front());
    EXPECT_NEAR(item.Right - item.Left, line.ItemLengthMm * pxPerMm, 1e-9);
    EXPECT_NEAR(item.Bottom - item.Top, line.ItemLengthMm * pxPerMm / 2, 1e-9);
    EXPECT_EQ(form->Sim().Panel.Width(), surfaceWidth);
    EXPECT_EQ(items.front()->Left(), itemLeft);

    // The drawing agrees: the rolls' shared outlines fall where the scale puts them.
    const QImage image = panel->grab().toImage();
    const surface::TShape& roll = *form->Sim().SimRolls->At(1)->Shape;
    const int y = roll.Top() + roll.Height() / 2;
    const QRgb background = image.pixel(width / 2, 2);
    for (std::size_t i = 1; i < lengths.size(); ++i) {
      const int edge = static_cast<int>(std::lround(panel->DrawnBox(*form->Sim().SimRolls->At(i)->Shape).Left));
      EXPECT_NE(image.pixel(edge, y), background) << "edge " << i;
    }
  }
  EXPECT_TRUE(errors.empty());
}

}  // namespace

namespace {

// Each item drawn at its own length on the line's scale, and one touching a
// neighbour in blue where the others are amber, as the painted panel shows
// them. No control of the window draws the lengths: the test sets the
// simulation's length model, as the batch tool's --item-length MIN:MAX does.
TEST_F(LineWindowTest, ThePanelDrawsEachItemAtItsLengthAndContactsInBlue) {
  LineDescription line = FourRolls();
  line.MeanDistMm = 130;  // crowded enough for contacts on the last rolls
  line.VarDistMm = 60;
  line.OutDistMm = 110;
  Open(Write("crowded.json", LineToJson(line)));
  form->Sim().Lengths = LengthModel{LengthKind::Uniform, 40, 100, 0};
  Run(300);
  auto* panel = Find<PanelWidget>("pnlSim");
  const QImage image = Panel();
  const double pxPerMm = panel->width() / (line.FirstLengthMm + 2200 + line.LastLengthMm);
  const auto& items = form->Sim().SimItems->Items;
  const std::span<const ItemState> states = form->Sim().SimItems->States();
  ASSERT_GT(items.size(), 5u);
  double shortest = INFINITY, longest = 0;
  std::size_t touching = 0, apart = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const cls_item& item = *items[i];
    SCOPED_TRACE("item " + std::to_string(i));
    const double mm = item.GetLengthMm();
    shortest = std::min(shortest, mm);
    longest = std::max(longest, mm);
    const PanelWidget::Box b = panel->DrawnBox(item);
    // The shape is whole pixels of the micrometre panel: a micrometre short at most.
    EXPECT_NEAR(b.Right - b.Left, mm * pxPerMm, 0.001 * pxPerMm + 1e-9);
    // Items runs from the newest, the block from the oldest.
    const bool inContact = form->Sim().SimItems->Touching(states[states.size() - 1 - i]);
    // The shape is drawn merged with the roll under it, so its colour is told by its hue alone.
    const QPoint centre(static_cast<int>((b.Left + b.Right) / 2), static_cast<int>((b.Top + b.Bottom) / 2));
    const QColor drawn = image.pixelColor(centre);
    EXPECT_EQ(drawn.blue() > drawn.red(), inContact)
        << (inContact ? "in contact" : "apart") << ", drawn " << drawn.name().toStdString();
    (inContact ? touching : apart) += 1;
  }
  EXPECT_GE(shortest, 40.0);
  EXPECT_LE(longest, 100.0);
  EXPECT_GT(longest - shortest, 20.0);
  EXPECT_GT(touching, 0u);
  EXPECT_GT(apart, 0u);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
