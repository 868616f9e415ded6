// The window's and the drawing program's command lines: what they read, and
// that their usage, manual page and completion list every option of the table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/command_texts.h"
#include "ui/window_options.h"
#if QUILLMERE_HAS_PLOT
#include "plot/plot_options.h"
#endif

namespace {

// Accepted argument lists are parsed and compared field by field; refused ones must throw
// std::runtime_error with exactly the text given. Italian is the language whenever a row names
// none, and Qt's own options, such as -platform offscreen, pass without an error and without
// disturbing --lang.
TEST(WindowOptions, ReadTheLanguageAndLeaveQtsOwnOptionsToQt) {
  struct Case {
    std::vector<std::string> args;
    UiLanguage language;
    command::Request request;
    // Rows that leave this out expect an empty LineFile, which is what parsing must give when
    // --line is absent.
    std::string line = "";
  };
  const Case cases[] = {
      {{}, UiLanguage::Italian, command::Request::None},
      {{"--line", "my line.json", "--lang", "en"}, UiLanguage::English, command::Request::None, "my line.json"},
      {{"--line=examples/line.json"}, UiLanguage::Italian, command::Request::None, "examples/line.json"},
      {{"--lang", "en"}, UiLanguage::English, command::Request::None},
      {{"--lang=en"}, UiLanguage::English, command::Request::None},
      {{"--lang", "it"}, UiLanguage::Italian, command::Request::None},
      {{"-platform", "offscreen", "--lang", "en", "-style", "fusion"}, UiLanguage::English, command::Request::None},
      {{"--version"}, UiLanguage::Italian, command::Request::Version},
      {{"-h"}, UiLanguage::Italian, command::Request::Help},
      {{"--manual"}, UiLanguage::Italian, command::Request::Manual},
      // The build's own option is read only alone; beside others it is Qt's.
      {{"--manual", "--lang", "en"}, UiLanguage::English, command::Request::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const WindowOptions o = ParseWindowArgs(c.args);
    EXPECT_EQ(o.Language, c.language);
    EXPECT_EQ(o.Request, c.request);
    EXPECT_EQ(o.LineFile, c.line);
  }
  struct Refused {
    std::vector<std::string> args;
    const char* message;
  };
  // The same text answers an unknown value, an empty one and a missing one. In the row where
  // -platform follows --lang, the next word is no language either, so the parser must refuse it
  // and not fall back to Italian.
  const char* const lang = "--lang takes it (Italiano, the default) or en (English)";
  const Refused refused[] = {
      {{"--lang", "de"}, lang},
      {{"--lang="}, lang},
      {{"--lang"}, lang},
      {{"--lang", "-platform", "offscreen"}, lang},
      {{"--lang", "en", "--lang", "it"}, "--lang: given twice; give it once"},
      {{"--help=x"}, "--help takes no value"},
      {{"--line"}, "--line takes a FILE, a line file"},
      {{"--line", "a.json", "--line", "b.json"}, "--line: given twice; give it once"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // ADD_FAILURE lets the remaining rows run when a list is wrongly accepted. An exception not
    // derived from std::runtime_error gets past this catch and fails the test.
    try {
      ParseWindowArgs(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(ProgramTexts, UsageManualAndCompletionListEveryOptionOfTheTable) {
  const command::Texts window = WindowTexts();
  SCOPED_TRACE(kWindowProgram);
  commandtest::ExpectEveryOptionInEveryText(window.Options, window.Usage, window.Manual, window.Completion);
#if QUILLMERE_HAS_PLOT
  const command::Texts plot = PlotTexts();
  // The trace set for the window program is still in scope here, so a failure below prints both
  // program names.
  SCOPED_TRACE(kPlotProgram);
  commandtest::ExpectEveryOptionInEveryText(plot.Options, plot.Usage, plot.Manual, plot.Completion);
  EXPECT_EQ(ParsePlotArgs({"--version"}), command::Request::Version);
  EXPECT_EQ(ParsePlotArgs({"run", "data"}), command::Request::None);
#endif
}

}  // namespace
