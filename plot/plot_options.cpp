/*
 * Declares the program's options once, in a CLI11 table, and uses that table both to parse
 * arguments and to make the help texts. ParsePlotArgs and PlotTexts each build a fresh table, so
 * no state passes between calls.
 */
#include "plot/plot_options.h"

namespace {

struct PlotTable {
  // The options get this member by name, and ParsePlotArgs reads it after the parse; left
  // untouched, it gives None, as a failed parse does.
  command::Request request = command::Request::None;
  CLI::App app;
  PlotTable() { command::AddStandardOptions(app, request); }
};

command::Page PlotPage() {
  command::Page p;
  p.Program = kPlotProgram;
  p.Summary = "draw the pictures of quillmere-batch";
  p.Synopsis = "run|compare|sweep DATA PICTURE svg|png";
  p.Description =
      "Draws the picture of a run, of runs compared or of a sweep from the data file DATA into PICTURE, as SVG or "
      "PNG; quillmere-batch --plot and --sweep-plot run it from the folder the batch tool is in, so that only this "
      "program loads Qt. It needs no display.";
  p.Groups = {{"Help", "", ""}};
  p.Footer = {"Exit status: 0 drawn, 1 the data could not be read or the picture not drawn or written, 2 bad "
              "arguments."};
  p.SeeAlso = {"quillmere-batch(1)"};
  return p;
}

}  // namespace

command::Request ParsePlotArgs(const std::vector<std::string>& args) {
  PlotTable t;
  try {
    t.app.parse(std::vector<std::string>(args.rbegin(), args.rend()));  // CLI11 takes the words last first
  } catch (const CLI::ParseError&) {
    return command::Request::None;
  }
  return t.request;
}

command::Texts PlotTexts() {
  PlotTable t;
  return command::MakeTexts(t.app, PlotPage());
}
