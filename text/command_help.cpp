/*
 * Turns one CLI11 option table and a Page of prose into a usage text, a roff manual page and a
 * bash completion script, and checks a command line against the same table. The three writers take
 * their options from ShownOptions, so hidden and positional options stay out of them. MakeTexts
 * builds everything at once and Answer picks the text for the Request that the standard flags have
 * set. Words changes the options it meets to fit the values it found, so its result belongs with
 * that same app.
 */
#include "text/command_help.h"

#include "text/version.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

namespace command {

namespace {

// Descriptions in the usage start after 25 characters, and a line may be exactly 80 long.
constexpr std::size_t kTextColumn = 25, kWidth = 80;

// Fills lines greedily from `line`, which already holds the head or indent of the first one.
// Reading by `>>` collapses blanks and line breaks in `text` to single spaces. Lengths are counted
// in bytes.
std::string Wrapped(std::string line, const std::string& indent, const std::string& text) {
  std::string out;
  bool lineHasWord = false;
  std::istringstream words(text);
  std::string w;
  while (words >> w) {
    // A line of 75 takes a 4-letter word (75 + 1 + 4 = 80) but not a 5-letter one. The first word
    // of a line is placed whatever its length, so an overlong word sticks out instead of leaving
    // an empty line before it.
    if (lineHasWord && line.size() + 1 + w.size() > kWidth) {
      out += line + "\n";
      line = indent;
      lineHasWord = false;
    }
    line += (lineHasWord ? " " : "") + w;
    lineHasWord = true;
  }
  return out + line + "\n";
}

// Only one name goes into the usage: "-h,--help" shows as "--help", while the manual lists both.
std::string Head(const CLI::Option& o) {
  std::string head = "  " + LongName(o);
  if (!o.get_type_name().empty()) head += " " + o.get_type_name();
  return head;
}

/// Text for roff: backslashes escaped, option dashes as minus signs, and no
/// line that starts with a control character.
std::string Roff(const std::string& text) {
  std::string out;
  // Dashes inside a word stay hyphens, so they read as prose: "a-b --x -y" becomes "a-b \-\-x
  // \-y".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\')
      out += "\\e";
    else if (c == '-' && (i + 1 < text.size() && text[i + 1] == '-'))
      out += "\\-\\-", ++i;
    else if (c == '-' && (i == 0 || text[i - 1] == ' '))
      out += "\\-";
    else
      out += c;
  }
  // `\&` prints nothing but keeps roff from taking a leading dot or quote as a request, which
  // would swallow the line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

/// An option's name for roff: every dash a minus sign, as a name is typed.
std::string RoffName(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The result is also the key looked up in Page's Choices, so an option with a long name must be
// listed there with its dashes, as "--name".
std::string LongName(const CLI::Option& o) {
  if (!o.get_lnames().empty()) return "--" + o.get_lnames().front();
  if (!o.get_snames().empty()) return "-" + o.get_snames().front();
  return o.get_name();
}

std::vector<const CLI::Option*> ShownOptions(const CLI::App& app) {
  const auto shown = [](const CLI::Option* o) { return o->get_group() != kHidden && o->nonpositional(); };
  std::vector<const CLI::Option*> options = app.get_options(shown);
  // Those of its option groups too (nameless subcommands), group by group.
  for (const CLI::App* group : app.get_subcommands([](const CLI::App* s) { return s->get_name().empty(); })) {
    const std::vector<const CLI::Option*> more = group->get_options(shown);
    options.insert(options.end(), more.begin(), more.end());
  }
  return options;
}

// Pads a short head to the text column: "  --help" (8) gets 17 spaces. A head of 25 gets two, so
// its text starts at 27 while continuation lines still start at 25.
std::string UsageEntry(std::string head, const std::string& text) {
  // A head as wide as the column keeps two spaces before its text.
  if (head.size() < kTextColumn)
    head.resize(kTextColumn, ' ');
  else
    head += "  ";
  return Wrapped(head, std::string(kTextColumn, ' '), text);
}

std::string Paragraph(const std::string& text, const std::string& indent) { return Wrapped(indent, indent, text); }

std::string UsageFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
  std::string out = "Usage: " + page_.Program + " " + page_.Synopsis + "\n" + Paragraph(page_.Description);
  const std::vector<const CLI::Option*> shown = ShownOptions(*app);
  // Page order decides the layout, not the order in which options were added. An option whose
  // group matches no Key here is left out of the usage, and likewise of the manual, though the
  // completion still offers it.
  for (const Group& g : page_.Groups) {
    out += "\n";
    if (!g.Heading.empty()) out += g.Heading + ":\n";
    for (const CLI::Option* o : shown)
      if (o->get_group() == g.Key) out += UsageEntry(Head(*o), o->get_description());
    if (!g.Note.empty()) out += Paragraph(g.Note, "  ");
  }
  for (const std::string& p : page_.Footer) out += "\n" + Paragraph(p);
  return out;
}

// Roff requests count only at the start of a line, so each piece appended here has to end with a
// newline.
std::string ManPage(const CLI::App& app, const Page& page, const std::string& version) {
  std::string out = ".TH " + Upper(page.Program) + " 1 \"\" \"" + version + "\" \"User Commands\"\n";
  out += ".SH NAME\n" + Roff(page.Program) + " \\- " + Roff(page.Summary) + "\n";
  out += ".SH SYNOPSIS\n.B " + Roff(page.Program) + "\n" + Roff(page.Synopsis) + "\n";
  out += ".SH DESCRIPTION\n" + Roff(page.Description) + "\n";
  out += ".SH OPTIONS\n";
  const std::vector<const CLI::Option*> shown = ShownOptions(app);
  for (const Group& g : page.Groups) {
    if (!g.Heading.empty()) out += ".SS \"" + Roff(g.Heading) + "\"\n";
    for (const CLI::Option* o : shown) {
      if (o->get_group() != g.Key) continue;
      std::string names;
      for (const std::string& s : o->get_snames()) names += std::string(names.empty() ? "" : ", ") + "\\fB" + RoffName("-" + s) + "\\fR";
      for (const std::string& l : o->get_lnames())
        names += std::string(names.empty() ? "" : ", ") + "\\fB" + RoffName("--" + l) + "\\fR";
      if (!o->get_type_name().empty()) names += " \\fI" + Roff(o->get_type_name()) + "\\fR";
      // `.TP` takes the next line as the tag and what follows as its indented text, so all names
      // must stay on one line, such as `\fB\-h\fR, \fB\-\-help\fR`.
      out += ".TP\n" + names + "\n" + Roff(o->get_description()) + "\n";
    }
    if (!g.Note.empty()) out += ".PP\n" + Roff(g.Note) + "\n";
  }
  // Works on a copy, so ManualNote reaches the manual but not the usage.
  std::vector<std::string> notes = page.Footer;
  if (!page.ManualNote.empty()) notes.push_back(page.ManualNote);
  if (!notes.empty()) {
    out += ".SH NOTES\n";
    for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? ".PP\n" : "") + Roff(notes[i]) + "\n";
  }
  if (!page.SeeAlso.empty()) {
    out += ".SH \"SEE ALSO\"\n";
    for (std::size_t i = 0; i < page.SeeAlso.size(); ++i) {
      const std::string& s = page.SeeAlso[i];
      // "bash(1)" splits into "bash" and "(1)", which `.BR` sets in bold and roman without a
      // space. An entry needs its parenthesis: without one, substr throws std::out_of_range.
      const auto paren = s.find('(');
      out += ".BR " + Roff(s.substr(0, paren)) + " " + s.substr(paren) + (i + 1 < page.SeeAlso.size() ? " ," : "") + "\n";
    }
  }
  return out;
}

std::string BashCompletion(const CLI::App& app, const Page& page) {
  // Dashes become underscores in the function name: "my-tool" gives "_my_tool".
  std::string fn = "_";
  for (char c : page.Program) fn += (c == '-' ? '_' : c);
  // `words` gets every shown name; the other three become case arms on the previous word, with an
  // option's names joined by "|". The tests' CompletionWords finds the word list by the literal
  // shell text before it, so the two must change together.
  std::string words, files, values, choices;
  for (const CLI::Option* o : ShownOptions(app)) {
    std::string names;
    for (const std::string& s : o->get_snames()) names += (names.empty() ? "" : "|") + std::string("-") + s;
    for (const std::string& l : o->get_lnames()) names += (names.empty() ? "" : "|") + std::string("--") + l;
    for (const std::string& s : o->get_snames()) words += (words.empty() ? "" : " ") + std::string("-") + s;
    for (const std::string& l : o->get_lnames()) words += (words.empty() ? "" : " ") + std::string("--") + l;
    const std::string& type = o->get_type_name();
    // A flag takes no value, so it needs no arm and the word after it completes normally.
    if (type.empty()) continue;
    const auto choice = std::find_if(page.Choices.begin(), page.Choices.end(),
                                     [&](const auto& c) { return c.first == LongName(*o); });
    // A fixed list of choices wins over a type name containing FILE. Options with neither land in
    // `values`, whose arm offers nothing.
    if (choice != page.Choices.end()) {
      std::string list;
      for (const std::string& w : choice->second) list += (list.empty() ? "" : " ") + w;
      choices += "    " + names + ") COMPREPLY=($(compgen -W \"" + list + "\" -- \"$cur\")); return ;;\n";
    } else if (type.find("FILE") != std::string::npos) {
      files += (files.empty() ? "" : "|") + names;
    } else {
      values += (values.empty() ? "" : "|") + names;
    }
  }
  std::string out = "# bash completion for " + page.Program + ", made from its option table\n";
  out += fn + "() {\n";
  out += "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
  out += "  case $prev in\n";
  if (!files.empty()) out += "    " + files + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
  out += choices;
  if (!values.empty()) out += "    " + values + ") COMPREPLY=(); return ;;\n";
  out += "  esac\n";
  // A word that is no option is a further value of a list (--merge's files).
  out += "  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\"))\n";
  out += "  else COMPREPLY=($(compgen -f -- \"$cur\")); fi\n";
  out += "}\n";
  out += "complete -F " + fn + " " + page.Program + "\n";
  return out;
}

// Returns the arguments with "--name=value" split in two, stopping at the first refusal with the
// words gathered so far. `refused` is written only on a refusal, so the caller must pass it in a
// neutral state. With Others::Leave, unrecognised words are dropped from the result without
// complaint.
std::vector<std::string> Words(CLI::App& app, const std::vector<std::string>& args, Others others,
                               Refusal& refused) {
  std::vector<std::string> words;
  std::vector<const CLI::Option*> seen;
  const auto refuse = [&refused](Refusal::Kind what, const std::string& word, const CLI::Option* o = nullptr) {
    refused = {what, word, o};
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      // Splits at the first "=", so "--x=a=b" has the value "a=b".
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    } else if (arg != "-h") {
      if (others == Others::Leave) continue;
      refuse(Refusal::Kind::Stray, arg);
      return words;
    }
    CLI::Option* o = app.get_option_no_throw(arg);
    // The build's own options (the manual, the completion) stand alone.
    const bool hidden = o && o->get_group() == kHidden;
    const bool unknown = !o || (hidden && (inlineValue || args.size() != 1));
    if (unknown && others == Others::Leave) continue;
    if (unknown) {
      refuse(Refusal::Kind::Unknown, arg);
      return words;
    }
    // A second value would silently replace the first; only the lists take more.
    if (o->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeAll) {
      // Compares options rather than spellings, so a short and a long name of the same option
      // count as a repeat.
      if (std::find(seen.begin(), seen.end(), o) != seen.end()) {
        refuse(Refusal::Kind::Twice, arg, o);
        return words;
      }
      seen.push_back(o);
    }
    const std::string& type = o->get_type_name();
    if (type.empty()) {
      if (inlineValue) {
        refuse(Refusal::Kind::FlagValue, arg, o);
        return words;
      }
      words.push_back(arg);
      continue;
    }
    std::vector<std::string> values;
    if (inlineValue) values.push_back(*inlineValue);
    // No option value starts with two dashes; that is the next option.
    const bool list = type.size() > 3 && type.compare(type.size() - 3, 3, "...") == 0;
    // A type ending in "..." marks a list: "--merge a b --out c" collects a and b. Other options
    // stop after one value, inline or not. A word with a single dash, such as "-5", is taken as a
    // value.
    while ((values.empty() || list) && i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
      values.push_back(args[++i]);
    // "--out --x" ends up here, since "--x" is left for the next turn; "--out=--x" does not, as an
    // inline value is taken as it is.
    if (values.empty()) {
      refuse(Refusal::Kind::NoValue, arg, o);
      return words;
    }
    // Exactly these words, whatever they look like: CLI11 would stop a list at "-x".
    o->type_size(static_cast<int>(values.size()))->expected(1);
    words.push_back(arg);
    words.insert(words.end(), values.begin(), values.end());
  }
  return words;
}

void AddStandardOptions(CLI::App& app, Request& request) {
  // Removes CLI11's built-in help flag first; adding "-h,--help" would otherwise clash with it.
  app.set_help_flag();
  // The callbacks keep a reference to `request`, so it must outlive any parse by `app`. Their
  // count argument is ignored.
  const auto set = [&request](Request r) { return [&request, r](std::int64_t) { request = r; }; };
  app.add_flag_function("-h,--help", set(Request::Help), "this text")->group("Help");
  app.add_flag_function("--version", set(Request::Version), "the version, build type and source commit")->group("Help");
  app.add_flag_function("--manual", set(Request::Manual), "the manual page in roff")->group(kHidden);
  app.add_flag_function("--bash-completion", set(Request::Completion), "the bash completion script")->group(kHidden);
}

// Call it after all options are added, since the texts are a snapshot of the table. The formatter
// must be set before `app.help()`, which reaches UsageFormatter::make_help through it, and it
// stays on the app afterwards.
Texts MakeTexts(CLI::App& app, const Page& page) {
  Texts t;
  for (const CLI::Option* o : ShownOptions(app)) {
    for (const std::string& s : o->get_snames()) t.Options.push_back("-" + s);
    for (const std::string& l : o->get_lnames()) t.Options.push_back("--" + l);
  }
  app.formatter(std::make_shared<UsageFormatter>(page));
  t.Usage = app.help();
  t.Manual = ManPage(app, page, std::string("Quillmere ") + Version());
  t.Completion = BashCompletion(app, page);
  return t;
}

// Only the version text is made on demand; the others come ready from `texts`. Request::None gives
// an empty string.
std::string Answer(Request request, const Texts& texts, const std::string& program) {
  switch (request) {
    case Request::Help: return texts.Usage;
    case Request::Version: return VersionText(program);
    case Request::Manual: return texts.Manual;
    case Request::Completion: return texts.Completion;
    case Request::None: break;
  }
  return "";
}

}  // namespace command
