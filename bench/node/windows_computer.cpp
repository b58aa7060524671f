#include "windows_computer.h"

#include <filesystem>

#include "base/utf8_path.h"

namespace vrel::bench {

namespace {

constexpr auto kPatience = interop::kWineNodePatience;

}  // namespace

Result<std::string> windowsBuildFile(const std::string& build, const std::string& relative) {
  const std::string file = build + "/" + relative;
  if (!std::filesystem::is_regular_file(utf8Path(file))) return Error("no " + file + " (scripts/build windows makes it)");
  return file;
}

Result<interop::WindowsNodePrograms> windowsProgramsIn(const std::string& build) {
  if (interop::wineProgram().empty()) return Error("Wine is not installed");
  return interop::WindowsNodePrograms{
      .node = TRY(windowsBuildFile(build, "cmd/vrel-sync-node/vrel-sync-node.exe")),
      .parent = TRY(windowsBuildFile(build, "tests/interop/vrel-node-parent.exe")),
      .magnification = TRY(windowsBuildFile(build, "tests/interop/Magnification.dll")),
      .input = TRY(windowsBuildFile(build, "tests/interop/vrel-wine-input.exe")),
  };
}

Result<void> pairWithWindows(BenchNode& a, interop::WineNode& windows, const std::string& idWindows) {
  const size_t from = a.eventCount();
  const size_t fromWindows = windows.lineCount();
  engine::Command ask;
  ask.Command = "pair";
  ask.PeerID = idWindows;
  TRY(a.command(ask));
  const auto prompt = a.waitFor(named("pair_prompt"), kPatience, from);
  if (!prompt || !windows.waitEvent("pair_prompt", fromWindows)) return Error("no pairing prompt:\n" + windows.transcript());
  engine::Command accept;
  accept.Command = "pair_decision";
  accept.RequestID = textOf(a.event(*prompt), "request_id");
  accept.Accept = true;
  TRY(windows.send(R"({"command":"pair_decision","request_id":")" + accept.RequestID + R"(","accept":true})" + "\n"));
  TRY(a.command(accept));
  if (!a.waitFor(named("paired"), kPatience, from) || !windows.waitEvent("paired", fromWindows)) {
    return Error("the two nodes never paired:\n" + windows.transcript());
  }
  return ok();
}

}  // namespace vrel::bench
