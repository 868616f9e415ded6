#pragma once
/// The check that a program's usage, manual page and completion list every
/// option of its table.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace commandtest {

/// The words `compgen -W` offers in a completion script.
inline std::vector<std::string> CompletionWords(const std::string& script) {
  std::vector<std::string> words;
  const std::string mark = "if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"";
  const auto at = script.find(mark);
  if (at == std::string::npos) return words;
  const auto from = at + mark.size();
  std::istringstream in(script.substr(from, script.find('"', from) - from));
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

/// Every option name of the table is an entry of the usage (long names: the
/// usage shows those), a tagged name of the manual page, and a word of the
/// completion; and the completion offers nothing else.
inline void ExpectEveryOptionInEveryText(const std::vector<std::string>& options, const std::string& usage,
                                         const std::string& manual, const std::string& completion) {
  ASSERT_FALSE(options.empty());
  const std::vector<std::string> words = CompletionWords(completion);
  for (const std::string& o : options) {
    SCOPED_TRACE(o);
    if (o.rfind("--", 0) == 0) {
      EXPECT_TRUE(usage.find("\n  " + o + " ") != std::string::npos || usage.find("\n  " + o + "\n") != std::string::npos);
    }
    std::string roff;
    for (char c : o) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find("\\fB" + roff + "\\fR"), std::string::npos);
    EXPECT_NE(std::find(words.begin(), words.end(), o), words.end());
  }
  for (const std::string& w : words) EXPECT_NE(std::find(options.begin(), options.end(), w), options.end()) << w;
}

}  // namespace commandtest
