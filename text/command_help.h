#pragma once
/// What a command-line program says about itself, made from its CLI11 option
/// table: the usage text (--help), the manual page and the bash completion,
/// so that all three list the same options with the same words.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace command {

/// Options whose CLI11 group is "" are left out of every text (the program's
/// own hooks for the build, such as --manual).
inline constexpr const char* kHidden = "";

/// A group of options: its CLI11 group name, the heading the usage text and
/// the manual give it ("" for none), and a paragraph after its options.
struct Group {
  std::string Key;
  std::string Heading;
  std::string Note;
};

/// The words around the option table.
struct Page {
  std::string Program;
  std::string Summary;                 ///< one line for the manual's NAME
  std::string Synopsis;                ///< after the program's name, e.g. "[OPTION]..."
  std::string Description;             ///< a paragraph after the usage line
  std::vector<Group> Groups;           ///< every visible group, in the order shown
  std::vector<std::string> Footer;     ///< paragraphs after the options
  std::vector<std::string> SeeAlso;    ///< e.g. "quillmere(1)"
  std::string ManualNote;              ///< a last paragraph of the manual page's NOTES only
  /// The values an option's completion offers; an option with a value name
  /// ending in FILE completes file names.
  std::vector<std::pair<std::string, std::vector<std::string>>> Choices;
};

/// The usage text: "Usage: PROGRAM SYNOPSIS", the description, each group's
/// heading, options ("  --name VALUE" and the option's description from the
/// 25th column, wrapped at 80) and note, then the footer.
class UsageFormatter : public CLI::FormatterBase {
 public:
  explicit UsageFormatter(Page page) : page_(std::move(page)) {}
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
  const Page& page() const { return page_; }

 private:
  Page page_;
};

/// `head` padded to column 25 (or two spaces after a longer one), then `text`
/// wrapped at 80 columns, each further line indented to column 25.
std::string UsageEntry(std::string head, const std::string& text);
/// `text` wrapped at 80 columns, every line starting with `indent`.
std::string Paragraph(const std::string& text, const std::string& indent = "");

/// The manual page in roff (man(7)), section 1, without a date so that it is
/// the same at every build. `version` is e.g. "Quillmere 0.3".
std::string ManPage(const CLI::App& app, const Page& page, const std::string& version);

/// A bash completion script for the program: its option names, then file
/// names or the listed choices for the options' values.
std::string BashCompletion(const CLI::App& app, const Page& page);

/// The options shown in the texts, in the order they were declared.
std::vector<const CLI::Option*> ShownOptions(const CLI::App& app);

/// "--name" of an option, its first long name ("-h" for one that has only a short one).
std::string LongName(const CLI::Option& o);

/// What a command asks for instead of the program's work.
enum class Request : std::uint8_t { None, Help, Version, Manual, Completion };

/// Declares --help and --version in the group "Help", and the build's hidden
/// --manual and --bash-completion, each of which sets `request`.
void AddStandardOptions(CLI::App& app, Request& request);

/// Everything made from one option table: the names of its shown options
/// (every long and short name) and the three texts.
struct Texts {
  std::vector<std::string> Options;
  std::string Usage, Manual, Completion;
};
/// The texts of `app`; `app` gets the usage formatter for `page`.
Texts MakeTexts(CLI::App& app, const Page& page);

/// What `request` prints for the program: its usage, version line, manual
/// page or completion script.
std::string Answer(Request request, const Texts& texts, const std::string& program);

}  // namespace command
