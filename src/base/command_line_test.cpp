#include "base/command_line.h"

#include <gtest/gtest.h>

namespace vrel {
namespace {

TEST(WindowsCommandLine, QuotesWhatTheRuntimeWouldSplitOrUnescape) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {R"(C:\dir\file)", R"(C:\dir\file)"},  // backslashes alone stay as they are
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},           // a backslash before a quote is doubled, then the quote escaped
      {R"(C:\dir with space\)", R"("C:\dir with space\\")"},  // before the closing quote too
      {R"(\\server\share\\)", R"(\\server\share\\)"},
      {R"(\\)", R"(\\)"},
      {R"(\")", R"("\\\"")"},
      {"%PATH%;^&|<>", "%PATH%;^&|<>"},    // the runtime knows nothing of the shell's characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(quoteWindowsArgument(c.arg), c.quoted);
  }
}

TEST(WindowsCommandLine, ProgramIsQuotedWithoutEscapes) {
  EXPECT_EQ(windowsCommandLine(R"(C:\Program Files\vrel\node.exe)", {"--name", "Poste A", ""}).value(),
            R"("C:\Program Files\vrel\node.exe" --name "Poste A" "")");
  EXPECT_EQ(windowsCommandLine(R"(C:\bin\)", {}).value(), R"("C:\bin\")");
  EXPECT_FALSE(windowsCommandLine(R"(C:\a"b.exe)", {}));
}

TEST(WindowsCommandLine, ArgumentsSplitBackAsTheRuntimeReadsThem) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"  \t ", {}},
      {"--repair-apple-iso enable 0a1b", {"--repair-apple-iso", "enable", "0a1b"}},
      {"  a\tb  ", {"a", "b"}},
      {R"("Poste A" "")", {"Poste A", ""}},
      {R"(C:\bin\ "C:\Program Files\\")", {R"(C:\bin\)", R"(C:\Program Files\)"}},
      {R"(a\"b "c\\"d e")", {R"(a"b)", R"(c\d)", "e"}},
      {R"("c\\\"d e")", {R"(c\"d e)"}},
      {R"("a""b" x"y z"w)", {R"(a"b)", "xy zw"}},
      {R"("open)", {"open"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(splitWindowsArguments(c.line), c.args);
  }
  // Whatever quoteWindowsArgument writes splits back into the same list.
  const std::vector<std::string> args = {"", " ", "a b", R"(\)", R"(a\)", R"(\")", R"(x\\"y)", "tab\there", "é €"};
  std::string line;
  for (const std::string& arg : args) line += quoteWindowsArgument(arg) + " ";
  EXPECT_EQ(splitWindowsArguments(line), args);
}

}  // namespace
}  // namespace vrel
