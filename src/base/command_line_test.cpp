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

}  // namespace
}  // namespace vrel
