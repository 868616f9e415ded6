/*
 * Turns the window program's arguments into WindowOptions and makes its help texts, both from one
 * CLI11 table, so the two share the same option declarations. ParseWindowArgs passes the arguments
 * through command::Words, lets CLI11 parse the words that come back, which fills the table's
 * options, and last turns a noted refusal into an exception. WindowTexts parses nothing: it pairs
 * a fresh table with the prose of WindowPage.
 */
#include "ui/window_options.h"

#include <algorithm>
#include <string>
#include <stdexcept>

namespace {

// Serves both an unknown language name and a --lang with no value.
constexpr const char* kLangRefused = "--lang takes it (Italiano, the default) or en (English)";

/// The option table over the options it fills in.
struct WindowTable {
  WindowOptions options;
  CLI::App app;
  // The app keeps references into `options` and the --lang callback keeps `this`, so the table
  // must stay in place while the app is in use.
  WindowTable() {
    command::AddStandardOptions(app, options.Request);
    // Runs during parse. Its plain runtime_error is no CLI::ParseError, so it passes the catch in
    // ParseWindowArgs with its text unchanged.
    app.add_option_function<std::string>(
           "--lang",
           [this](const std::string& name) {
             const auto lang = UiLanguageFromName(name);
             if (!lang) throw std::runtime_error(kLangRefused);
             options.Language = *lang;
           },
           "the window's language: it, Italian, the designed one and the default in every locale, or en, English")
        ->type_name("NAME")
        ->group("Options");
    app.add_option("--line", options.LineFile,
                   "open the line file FILE at start, as File > Apri linea... does: the physical line it describes "
                   "(the batch tool's --line; docs/formats.md, \"Line files\")")
        ->type_name("FILE")
        ->group("Options");
  }
};

command::Page WindowPage() {
  command::Page p;
  p.Program = kWindowProgram;
  p.Summary = "simulate a roll spacer in a window";
  p.Synopsis = "[OPTION]...";
  p.Description =
      "Opens the simulator of a roll spacer: a short line of driven rolls that takes items arriving at irregular "
      "distances and hands them on at one fixed distance and speed. The window's settings, run commands and live "
      "views are described in the README, installed in share/doc/quillmere under the installation's prefix.";
  p.Groups = {{"Options", "", ""}, {"Help", "", ""}};
  p.Footer = {"Qt's own options (-platform, -style, ...) are passed on to Qt."};
  p.SeeAlso = {"quillmere-batch(1)"};
  // Written out by hand: keep it in step with the names UiLanguageFromName accepts.
  p.Choices = {{"--lang", {"it", "en"}}};
  return p;
}

}  // namespace

WindowOptions ParseWindowArgs(const std::vector<std::string>& args) {
  WindowTable t;
  // Qt's own options (-platform offscreen, ...) are left for Qt to read.
  command::Refusal refused;
  std::vector<std::string> words = command::Words(t.app, args, command::Others::Leave, refused);
  std::reverse(words.begin(), words.end());  // CLI11 takes the words last first
  try {
    t.app.parse(std::move(words));
  } catch (const CLI::ParseError& e) {
    // Words leaves CLI11 nothing to refuse; should it refuse something, that still ends the command.
    throw std::runtime_error(e.what());
  }
  using Kind = command::Refusal::Kind;
  // Looked at only after the parse, so an unknown --lang name is reported ahead of a refusal noted
  // here.
  switch (refused.What) {
    case Kind::None: break;
    case Kind::Stray:
    case Kind::Unknown: break;  // left for Qt
    case Kind::Twice: throw std::runtime_error(command::LongName(*refused.Option) + ": given twice; give it once");
    case Kind::FlagValue: throw std::runtime_error(refused.Word + " takes no value");
    case Kind::NoValue:
      if (refused.Option && command::LongName(*refused.Option) == "--line")
        throw std::runtime_error("--line takes a FILE, a line file");
      // Any option but --line ends here with the --lang text; a new option that takes a value
      // needs its own branch above.
      throw std::runtime_error(kLangRefused);
  }
  return t.options;
}

command::Texts WindowTexts() {
  WindowTable t;
  return command::MakeTexts(t.app, WindowPage());
}
