// The rename prompt of the real clipboard agent program: the test plays its node (it holds the
// keyboard-route event and reads the agent's lines) and the person at the computer, through
// the control endpoint of the agent's own simulated desktop.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/process.h"
#include "base/testing_line_collector.h"
#include "base/testing_temp_folder.h"
#include "clipboardroute/route.h"
#include "desktop_control.h"
#include "win/control_endpoint.h"
#include "win/kernel_objects.h"

namespace vrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAgentProgram = VREL_AGENT_PROGRAM;
constexpr auto kPatience = 10s;

bool contains(const std::string& line, std::string_view part) { return line.find(part) != std::string::npos; }

std::string text(const json::Value& answer, std::string_view key) {
  const json::Value* v = answer.find(key);
  return v != nullptr && v->asString() != nullptr ? *v->asString() : std::string("(none)");
}

uint64_t number(const json::Value& answer, std::string_view key) {
  const json::Value* v = answer.find(key);
  return v != nullptr ? static_cast<uint64_t>(v->asNumber().value_or(0)) : 0;
}

TEST(ClipboardAgentProgram, RenamePromptThroughTheDesktopOfTheAgent) {
  TempFolder temp;
  const std::string controlDir = temp.path() + "/control";
  fs::create_directory(controlDir);
  clipboardroute::Flag route = clipboardroute::Create(win::processNamedEvents(), static_cast<uint32_t>(::getpid())).value();
  ProcessOptions options{.program = kAgentProgram,
                         .args = {"--json-agent", "--parent-pid", std::to_string(::getpid())},
                         .addedEnv = {{"TMPDIR", temp.path()}, {win::kControlFolderVariable, controlDir}},
                         .input = Stdio::kPipe,
                         .output = Stdio::kPipe,
                         .errors = Stdio::kInherit};
  Process agent = Process::start(options).value();
  LineCollector out(agent.output(), kPatience);
  // A failed check must not leave the collector reading from an agent that lives on.
  struct EndAgent {
    Process& agent;
    ~EndAgent() { (void)agent.kill(); }
  } endAgent{agent};
  auto request = [&](const std::string& json, uint64_t id) {
    const size_t from = out.lines().size();
    EXPECT_TRUE(agent.input()->write(json + "\n"));
    const int at = out.waitFor(R"({"request_id":)" + std::to_string(id) + ",", from);
    return at < 0 ? std::string("no reply") : out.lines()[static_cast<size_t>(at)];
  };
  ASSERT_TRUE(contains(request(R"({"command":"ping","request_id":1})", 1), R"("ok":true)"));
  const std::string socket = controlDir + "/vrel-clipboard-agent-" + std::to_string(agent.pid()) + ".sock";
  ASSERT_TRUE(fs::exists(socket));
  DesktopControl desktop = DesktopControl::connect(socket).value();
  auto call = [&](const std::string& json) {
    auto answer = desktop.call(json);
    EXPECT_TRUE(answer) << json << ": " << (answer ? "" : answer.error().text());
    return answer ? std::move(*answer) : json::Value();
  };

  // An explorer window of the Windows folder in front, its file view focused.
  const uint64_t explorer = number(
      call(R"({"op":"create_window","class":"CabinetWClass","title":"Documents","pid":4000,"image":"C:\\Windows\\explorer.exe"})"),
      "window");
  const uint64_t view =
      number(call(R"({"op":"create_window","class":"SHELLDLL_DefView","parent":)" + std::to_string(explorer) + "}"), "window");
  call(R"({"op":"set_focus","window":)" + std::to_string(view) + "}");
  call(R"({"op":"set_foreground","window":)" + std::to_string(explorer) + "}");

  ASSERT_TRUE(contains(request(R"({"command":"configure_file_prompt","request_id":2,"rename_prompt":true})", 2),
                       R"("ok":true)"));
  ASSERT_TRUE(contains(request(R"({"command":"write_text","request_id":3,"text_b64":"YWJj","marker":"m"})", 3),
                       R"("ok":true)"));

  // The person pastes: the V key is held back and the name asked.
  for (const auto& [vk, down] : {std::pair{0x11, true}, {0x56, true}, {0x56, false}, {0x11, false}}) {
    call(R"({"op":"key_vk","vk":)" + std::to_string(vk) + R"(,"down":)" + (down ? "true" : "false") + "}");
  }
  uint64_t dialog = 0;
  for (int i = 0; i < 1000 && dialog == 0; ++i) {
    const json::Value boxes = call(R"({"op":"boxes"})");
    if (const auto* list = boxes.find("boxes")->asArray(); !list->empty() && list->back().find("open")->asBool().value_or(false)) {
      dialog = number(list->back(), "window");
      EXPECT_EQ(text(list->back(), "caption"), "Nommer avant de coller");
      EXPECT_EQ(number(list->back(), "owner"), explorer);
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  ASSERT_NE(dialog, 0u);
  const json::Value edit = call(R"({"op":"control","window":)" + std::to_string(dialog) + R"(,"id":101})");
  EXPECT_EQ(text(edit, "text"), "abc");
  EXPECT_TRUE(edit.find("focused")->asBool().value_or(false));

  const size_t from = out.lines().size();
  call(R"({"op":"type","text":"Compte rendu"})");
  call(R"({"op":"answer_box","id":1})");
  // The copy under its name on the clipboard, and the paste replayed with the agent's tag. The
  // agent reports its own re-publications (the explorer coming to the front) the same way, so
  // the rename is the report after which the clipboard's file bears the new name.
  fs::path pasted;
  for (int at = out.waitFor(R"("event":"file_renamed")", from); at >= 0 && pasted.filename() != "Compte rendu.txt";
       at = out.waitFor(R"("event":"file_renamed")", static_cast<size_t>(at) + 1)) {
    const json::Value clipboard = call(R"({"op":"clipboard"})");
    const auto* files = clipboard.find("files") != nullptr ? clipboard.find("files")->asArray() : nullptr;
    ASSERT_TRUE(files != nullptr && files->size() == 1u);
    pasted = *files->front().asString();
  }
  ASSERT_EQ(pasted.filename(), "Compte rendu.txt");
  std::string content;
  std::getline(std::ifstream(pasted), content);
  EXPECT_EQ(content, "\xEF\xBB\xBF" "abc");
  std::vector<json::Value> records;
  for (int i = 0; i < 500 && records.size() < 4; ++i) {
    records = desktop.injected().value_or(std::vector<json::Value>{});
    if (records.size() < 4) std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(records.size(), 4u);
  for (const json::Value& r : records) EXPECT_EQ(text(r, "extra_info"), "0x56524550");

  EXPECT_TRUE(contains(request(R"({"command":"quit","request_id":4})", 4), R"("ok":true)"));
  EXPECT_EQ(agent.wait(Deadline::after(systemClock(), kPatience)).value_or(ExitStatus{}).code, 0);
}

}  // namespace
}  // namespace vrel::e2e
