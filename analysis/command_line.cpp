/*
 * Turns run options into a list of argument strings, then joins such a list into shell text;
 * quoting happens only in the second step, so the list itself holds raw values.
 */
#include "analysis/command_line.h"

#include <charconv>
#include <system_error>

#include "analysis/settings.h"

namespace batch {

std::string ExactNumber(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  if (r.ec != std::errc()) return "nan";
  return std::string(buf, r.ptr);
}

std::vector<std::string> CommandArgs(const RunOptions& o) {
  std::vector<std::string> a{kProgram};
  for (const IntSetting& s : IntSettings()) {
    if (!s.Named(o)) continue;
    a.push_back(std::string("--") + s.Name);
    a.push_back(s.Text(s.Get(o)));
  }
  // Tests presence, not value: a duration set to 0 is still passed.
  if (o.DurationS) a.insert(a.end(), {"--duration", ExactNumber(*o.DurationS)});
  if (o.Items) a.insert(a.end(), {"--items", std::to_string(*o.Items)});
  if (o.WarmupS) a.insert(a.end(), {"--warmup", ExactNumber(*o.WarmupS)});
  if (o.TolerancesMm != RunOptions{}.TolerancesMm) {
    std::string list;
    for (double t : o.TolerancesMm) {
      // Tolerances 0.5 and 1 become 0.5,1, a single argument that ShellLine leaves unquoted.
      if (!list.empty()) list += ',';
      list += ExactNumber(t);
    }
    a.insert(a.end(), {"--tolerance", list});
  }
  return a;
}

std::string ShellLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    // An empty argument must be quoted, or the shell would drop it.
    const bool plain = !arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789-_.,/=:+") == std::string::npos;
    if (plain) {
      line += arg;
      continue;
    }
    line += '\'';
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and
    // reopens it: it's becomes 'it'\''s'.
    for (char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace batch
