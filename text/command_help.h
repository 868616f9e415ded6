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

/// The first word of a command line refused as a word, for the program to
/// name in its own message.
struct Refusal {
  enum class Kind : std::uint8_t { None, Stray, Unknown, Twice, FlagValue, NoValue };
  Kind What = Kind::None;
  std::string Word;                   ///< as given, without an "=value"
  const CLI::Option* Option = nullptr;  ///< for Twice, FlagValue and NoValue
};
/// What becomes of a word that is none of the table's options.
enum class Others : std::uint8_t { Refuse, Leave };

/// The command line as CLI11 is to read it: each option followed by exactly
/// its values (the next word, unless it starts with "--"; for a value name
/// ending in "..." every such word), up to the first word refused as a word:
/// a stray word or an unknown option (unless `others` leaves them, unread, to
/// someone else), an option given twice (but one whose CLI11 policy is
/// TakeAll), a flag given a value, a value missing, or a hidden option not
/// given alone. What CLI11 then reads before that word can still be refused
/// first, so the first mistake from the left is the one named.
std::vector<std::string> Words(CLI::App& app, const std::vector<std::string>& args, Others others,
                               Refusal& refused);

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
