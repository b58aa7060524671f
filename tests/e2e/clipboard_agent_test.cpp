// The clipboard agent program itself, started as the node starts it: "--json-agent",
// "--parent-pid" and the three standard streams on pipes, on a computer of its own: a desktop
// host started before it, whose clipboard the test copies to, holds and reads through the
// host's control endpoint as another program at that computer would.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/encoding.h"
#include "base/json.h"
#include "base/process.h"
#include "base/testing_line_collector.h"
#include "base/testing_temp_folder.h"
#include "desktop_control.h"

namespace vrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAgentProgram = VREL_AGENT_PROGRAM;
constexpr const char* kDesktopHostProgram = VREL_DESKTOP_HOST_PROGRAM;
constexpr auto kPatience = 10s;

bool contains(const std::string& line, std::string_view part) { return line.find(part) != std::string::npos; }

DesktopControl::Copy textCopy(std::string text, uint32_t pid = 0, std::string image = {}) {
  DesktopControl::Copy copy;
  copy.text = std::move(text);
  copy.pid = pid;
  copy.image = std::move(image);
  return copy;
}

// The desktop of one simulated computer, running until the object goes.
class DesktopHost {
 public:
  explicit DesktopHost(std::string folder)
      : folder_(std::move(folder)), process_(startDesktopHost(kDesktopHostProgram, folder_).value()) {}
  const std::string& folder() const { return folder_; }
  std::string controlSocket() const { return desktopControlSocket(folder_); }

 private:
  std::string folder_;
  Process process_;
};

// One agent with its temporary folder (where its export folder is made), on a desktop host.
class AgentProcess {
 public:
  explicit AgentProcess(std::vector<std::string> args = {"--json-agent", "--parent-pid", std::to_string(::getpid())})
      : host(temp.path() + "/desktop") {
    start(std::move(args));
  }
  ~AgentProcess() {
    if (process) (void)process->kill();
  }

  void send(const std::string& line) { ASSERT_TRUE(process->input()->write(line + "\n")); }
  // Sends a request and waits for its reply.
  std::string request(const std::string& json, uint64_t id) {
    const size_t from = out->lines().size();
    send(json);
    const int at = out->waitFor(R"({"request_id":)" + std::to_string(id) + ",", from);
    return at < 0 ? std::string("no reply") : out->lines()[static_cast<size_t>(at)];
  }
  std::string line(int index) { return out->lines().at(static_cast<size_t>(index)); }
  size_t lineCount() { return out->lines().size(); }
  std::vector<fs::path> exportFolders() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(temp.path())) {
      if (e.is_directory() && e.path().filename().string().starts_with("vrel-clipboard-")) found.push_back(e.path());
    }
    return found;
  }
  DesktopControl& desktop() {
    if (!control) {
      control.emplace(std::move(DesktopControl::connect(host.controlSocket()).value()));
    }
    return *control;
  }
  ExitStatus waitExit() { return process->wait(Deadline::after(systemClock(), kPatience)).value_or(ExitStatus{}); }
  // Starts the agent, after the last one if there was one, in the same folder and on the same desktop.
  void start(std::vector<std::string> args = {"--json-agent", "--parent-pid", std::to_string(::getpid())}) {
    ProcessOptions options{.program = kAgentProgram,
                           .args = std::move(args),
                           .addedEnv = {{"TMPDIR", temp.path()}, {"VREL_WIN_DESKTOP", host.folder()}},
                           .input = Stdio::kPipe,
                           .output = Stdio::kPipe,
                           .errors = Stdio::kInherit};
    out.reset();  // its reader has seen the end; it must be gone before its pipe is
    process.emplace(std::move(Process::start(options).value()));
    out.emplace(process->output(), kPatience);
  }

  TempFolder temp;
  DesktopHost host;
  std::optional<Process> process;
  std::optional<LineCollector> out;
  std::optional<DesktopControl> control;
};

TEST(ClipboardAgentProgram, LineProtocol) {
  AgentProcess agent;
  const std::string ping = agent.request(R"({"command":"ping","request_id":1})", 1);
  EXPECT_TRUE(ping.starts_with(R"({"request_id":1,"ok":true,"sequence":)")) << ping;
  ASSERT_EQ(agent.exportFolders().size(), 1u);

  // A request with a key the format does not define gets no reply; the next one is served.
  agent.send(R"({"command":"ping","request_id":2,"surplus":1})");
  EXPECT_TRUE(agent.request(R"({"command":"ping","request_id":3})", 3).starts_with(R"({"request_id":3,"ok":true)"));
  EXPECT_EQ(agent.out->waitFor(R"("request_id":2,)", 0, 200ms), -1);
  agent.send(R"({"command":"ping"})");
  EXPECT_GE(agent.out->waitFor(R"({"ok":true})"), 0);
  EXPECT_TRUE(contains(agent.request(R"({"command":"write_text","request_id":4,"text_b64":"YQ=="})", 4),
                       R"("reason":"Texte clipboard invalide")"));
  EXPECT_TRUE(contains(agent.request(R"({"command":"what","request_id":5})", 5),
                       R"("reason":"Commande clipboard inconnue")"));

  EXPECT_TRUE(agent.request(R"({"command":"quit","request_id":6})", 6).starts_with(R"({"request_id":6,"ok":true)"));
  const ExitStatus status = agent.waitExit();
  EXPECT_EQ(status.code, 0) << status.text();
  EXPECT_TRUE(agent.exportFolders().empty());
}

TEST(ClipboardAgentProgram, EndsAtTheEndOfInputAndAtALineOverTheLimit) {
  {
    AgentProcess agent;
    ASSERT_TRUE(contains(agent.request(R"({"command":"ping","request_id":1})", 1), R"("ok":true)"));
    agent.process->input()->close();
    EXPECT_EQ(agent.waitExit().code, 0);
    EXPECT_TRUE(agent.exportFolders().empty());
  }
  {
    AgentProcess agent;
    ASSERT_TRUE(contains(agent.request(R"({"command":"ping","request_id":1})", 1), R"("ok":true)"));
    // 90 MiB with its line feed is the most a request line may hold.
    const std::string chunk(1 << 20, 'a');
    for (int i = 0; i < 90; ++i) ASSERT_TRUE(agent.process->input()->write(chunk));
    EXPECT_EQ(agent.waitExit().code, 0);
    EXPECT_TRUE(agent.exportFolders().empty());
    EXPECT_EQ(agent.lineCount(), 1u);
  }
}

TEST(ClipboardAgentProgram, EndsSoonAfterItsParent) {
  // The test adopts the orphaned agent, so it sees the agent's end and reaps it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempFolder temp;
  ProcessOptions options{.program = "/bin/sh",
                         .args = {"-c", R"(exec 3<&0; "$0" --json-agent --parent-pid $$ <&3 3<&- & echo $!; wait)",
                                  kAgentProgram},
                         .addedEnv = {{"TMPDIR", temp.path()}},
                         .input = Stdio::kPipe,
                         .output = Stdio::kPipe};
  Process parent = std::move(Process::start(options).value());
  LineCollector out(parent.output(), kPatience);
  ASSERT_EQ(out.waitFor(""), 0);
  const pid_t agent = std::stoi(out.lines()[0]);
  // The agent runs: it answers through the same output.
  ASSERT_TRUE(parent.input()->write(R"({"command":"ping","request_id":1})" "\n"));
  ASSERT_GE(out.waitFor(R"({"request_id":1,"ok":true)"), 0);

  ASSERT_TRUE(parent.kill());
  (void)parent.wait();
  const auto killed = std::chrono::steady_clock::now();
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(agent, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - killed < kPatience) {
    std::this_thread::sleep_for(5ms);
  }
  const auto took = std::chrono::steady_clock::now() - killed;
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(reaped, agent);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // One parent check every 500 ms; generous for a loaded machine.
  EXPECT_LT(took, 3s);
  bool folderLeft = false;
  for (const auto& e : fs::directory_iterator(temp.path())) {
    folderLeft |= e.is_directory() && e.path().filename().string().starts_with("vrel-clipboard-");
  }
  EXPECT_FALSE(folderLeft);
}

TEST(ClipboardAgentProgram, WritesAndReportsTheClipboard) {
  AgentProcess agent;
  ASSERT_TRUE(contains(agent.request(R"({"command":"ping","request_id":1})", 1), R"("ok":true)"));
  DesktopControl& desktop = agent.desktop();

  const std::string marker = "vrel-clipboard-v1:0123456789abcdef0123456789abcdef:7:" + std::string(64, 'e');
  const std::string written = agent.request(R"({"command":"write_text","request_id":2,"text_b64":")" +
                                                base64::encodeRaw("Grüße") + R"(","marker":")" + marker + R"("})",
                                            2);
  ASSERT_TRUE(contains(written, R"("ok":true)")) << written;
  const DesktopControl::Clipboard clipboard = desktop.clipboard().value();
  EXPECT_EQ(clipboard.text, "Grüße");
  ASSERT_EQ(clipboard.formats.size(), 3u);
  EXPECT_EQ(clipboard.formats[1].name, "VrelDariroClipboardOriginV1");
  // The generated-drop format, one byte 1; the drop itself waits for a file view in front.
  EXPECT_EQ(clipboard.formats[2].name, "Vrel.Clipboard.FileAlternative.v1");
  EXPECT_EQ(desktop.clipboardData(clipboard.formats[2].format).value(), "\x01");
  EXPECT_FALSE(clipboard.files);
  // The text as a file, in a paste folder of the export folder.
  const std::vector<fs::path> folders = agent.exportFolders();
  ASSERT_EQ(folders.size(), 1u);
  std::vector<fs::path> pasted;
  for (const auto& e : fs::directory_iterator(folders[0])) {
    if (e.path().filename().string().starts_with("paste-")) pasted.push_back(e.path() / "Texte.txt");
  }
  ASSERT_EQ(pasted.size(), 1u);
  std::ifstream file(pasted[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "\xEF\xBB\xBF" "Grüße");
  EXPECT_EQ(clipboard.ownerPid, static_cast<uint32_t>(agent.process->pid()));
  EXPECT_TRUE(contains(written, R"("sequence":)" + std::to_string(clipboard.sequence) + "}"));
  EXPECT_EQ(desktop.globalMemory().value().programBlocks, 0u);

  // Not reported back; a copy by another program is.
  size_t from = agent.lineCount();
  ASSERT_TRUE(desktop.copy(textCopy("from elsewhere")));
  const int text = agent.out->waitFor(R"("text_b64")", from);
  ASSERT_GE(text, 0);
  const uint32_t sequence = desktop.clipboard().value().sequence;
  EXPECT_EQ(text, static_cast<int>(from) + 1);
  EXPECT_EQ(agent.line(static_cast<int>(from)),
            R"({"kind":"unsupported","event":"change","sequence":)" + std::to_string(sequence) + "}");
  EXPECT_EQ(agent.line(text), R"({"event":"change","text_b64":")" + base64::encodeRaw("from elsewhere") +
                                   R"(","bytes":14,"sequence":)" + std::to_string(sequence) + "}");

  // A clipboard held open by another program: the read waits for the next polls. The hold
  // follows the copy at once; should a poll slip in between, the copy is made again.
  int deferred = -1;
  for (int attempt = 0; attempt < 3 && deferred < 0; ++attempt) {
    from = agent.lineCount();
    const std::string held = "held " + std::to_string(attempt);
    ASSERT_TRUE(desktop.copy(textCopy(held)));
    ASSERT_TRUE(desktop.holdClipboard(700ms));
    deferred = agent.out->waitFor("Lecture presse-papiers différée", from, 2s);
    const int delivered = agent.out->waitFor(base64::encodeRaw(held), from);
    ASSERT_GE(delivered, 0);
    if (deferred >= 0) {
      EXPECT_GT(delivered, deferred);
    }
  }
  EXPECT_GE(deferred, 0);

  // A text over 4 MiB is logged once and not read again.
  std::string euros;
  for (int i = 0; i < 1'500'000; ++i) euros += "€";
  from = agent.lineCount();
  ASSERT_TRUE(desktop.copy(textCopy(euros)));
  const int ignored = agent.out->waitFor("Texte presse-papiers ignoré", from);
  ASSERT_GE(ignored, 0);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(agent.lineCount(), from + 2);

  agent.process->input()->close();
  EXPECT_EQ(agent.waitExit().code, 0);
}

TEST(ClipboardAgentProgram, AKilledAgentsCopiedTextIsRemovedByTheNextAgent) {
  AgentProcess agent;
  ASSERT_TRUE(contains(agent.request(R"({"command":"write_text","request_id":1,"text_b64":")" +
                                         base64::encodeRaw("a secret") + R"("})",
                                     1),
                       R"("ok":true)"));
  const std::vector<fs::path> left = agent.exportFolders();
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(agent.process->kill());
  (void)agent.waitExit();
  ASSERT_TRUE(fs::exists(left[0]));  // the killed agent could not clean up

  agent.start();
  ASSERT_TRUE(contains(agent.request(R"({"command":"ping","request_id":2})", 2), R"("ok":true)"));
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_EQ(agent.exportFolders().size(), 1u);
}

TEST(ClipboardAgentProgram, ATextsFileIsOfferedWhileAFileViewIsInFront) {
  AgentProcess agent;
  ASSERT_TRUE(contains(agent.request(R"({"command":"ping","request_id":1})", 1), R"("ok":true)"));
  DesktopControl& desktop = agent.desktop();
  const uint64_t explorer = desktop.createWindow({"CabinetWClass", 4000, "C:\\Windows\\explorer.exe", 0}).value();
  ASSERT_TRUE(desktop.setFocus(desktop.createWindow({"SHELLDLL_DefView", 0, "", explorer}).value()));
  const uint64_t editor = desktop.createWindow({"Notepad", 5000, "C:\\Windows\\notepad.exe", 0}).value();
  ASSERT_TRUE(desktop.setFocus(desktop.createWindow({"Edit", 0, "", editor}).value()));
  ASSERT_TRUE(desktop.setForeground(editor));

  ASSERT_TRUE(contains(agent.request(R"({"command":"write_text","request_id":2,"text_b64":"YWJj"})", 2), R"("ok":true)"));
  EXPECT_FALSE(desktop.clipboard().value().files);

  size_t from = agent.lineCount();
  ASSERT_TRUE(desktop.setForeground(explorer));
  const int shown = agent.out->waitFor(R"("event":"file_renamed")", from);
  ASSERT_GE(shown, 0);
  const DesktopControl::Clipboard withDrop = desktop.clipboard().value();
  EXPECT_EQ(agent.line(shown), R"({"event":"file_renamed","sequence":)" + std::to_string(withDrop.sequence) + "}");
  EXPECT_EQ(withDrop.text, "abc");
  ASSERT_TRUE(withDrop.files && withDrop.files->size() == 1u);
  EXPECT_EQ(fs::path(withDrop.files->front()).filename(), "Texte.txt");
  EXPECT_EQ(fs::file_size(withDrop.files->front()), 6u);

  // A menu opened over the file view keeps the drop; the re-publication is never a copy.
  ASSERT_TRUE(desktop.setGuiThreadFlags(explorer, 4));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(agent.lineCount(), from + 1);
  EXPECT_EQ(desktop.clipboard().value().sequence, withDrop.sequence);
  ASSERT_TRUE(desktop.setGuiThreadFlags(explorer, 0));

  from = agent.lineCount();
  ASSERT_TRUE(desktop.setForeground(editor));
  ASSERT_GE(agent.out->waitFor(R"("event":"file_renamed")", from), 0);
  EXPECT_FALSE(desktop.clipboard().value().files);
  EXPECT_EQ(desktop.clipboard().value().text, "abc");
  EXPECT_EQ(desktop.globalMemory(static_cast<uint32_t>(agent.process->pid())).value().programBlocks, 0u);
}

TEST(ClipboardAgentProgram, ReportsFilesAndBundlesAsFiles) {
  AgentProcess agent;
  ASSERT_TRUE(contains(agent.request(R"({"command":"ping","request_id":1})", 1), R"("ok":true)"));
  DesktopControl& desktop = agent.desktop();
  // A name of several scripts and a letter past 16 bits, whole both ways.
  DesktopControl::Copy files;
  files.files = {"C:\\Users\\me\\Résumé – été 😀.txt"};
  ASSERT_TRUE(desktop.copy(files));
  const int dropped = agent.out->waitFor(R"("kind":"files")");
  ASSERT_GE(dropped, 0);
  EXPECT_TRUE(agent.line(dropped).starts_with(R"({"kind":"files","paths":["C:\\Users\\me\\Résumé – été 😀.txt"],"event":"change",)"));
  const std::string received = agent.temp.path() + "/Résumé – été 😀.txt";
  std::ofstream(received) << "reçu";
  ASSERT_TRUE(contains(agent.request(R"({"kind":"files","paths":[")" + received + R"("],"command":"write_files","request_id":2})", 2),
                       R"("ok":true)"));
  EXPECT_EQ(desktop.clipboard().value().files, std::vector<std::string>{received});

  DesktopControl::Copy page;
  page.html = "<b>bold</b>";
  page.text = "bold";
  ASSERT_TRUE(desktop.copy(page));
  const int bundle = agent.out->waitFor(R"("kind":"formats")", static_cast<size_t>(dropped) + 1);
  ASSERT_GE(bundle, 0);
  const json::Value change = json::parse(agent.line(bundle), json::kStrict).value();
  const auto* paths = change.find("paths")->asArray();
  ASSERT_EQ(paths->size(), 2u);
  EXPECT_EQ(fs::path(*(*paths)[0].asString()).filename(), "text.html");
  EXPECT_EQ(fs::path(*(*paths)[1].asString()).filename(), "text.txt");
  const auto folders = agent.exportFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(fs::path(*(*paths)[1].asString()).parent_path().parent_path(), folders[0]);

  agent.process->input()->close();
  EXPECT_EQ(agent.waitExit().code, 0);
  EXPECT_TRUE(agent.exportFolders().empty());
}

TEST(ClipboardAgentProgram, TracesReachTheOutput) {
  AgentProcess agent;
  ASSERT_TRUE(contains(agent.request(R"({"command":"configure_diagnostics","request_id":1,"diagnostics":true})", 1),
                       R"("ok":true)"));
  DesktopControl& desktop = agent.desktop();
  const size_t from = agent.lineCount();
  ASSERT_TRUE(desktop.copy(textCopy("abc", 5100, "C:\\Program Files\\ARCHICAD 27\\ARCHICAD.exe")));
  ASSERT_GE(agent.out->waitFor(R"("operation":"close","phase":"end")", from), 0);
  int opened = agent.out->waitFor(R"("operation":"open","phase":"end")", from);
  ASSERT_GE(opened, 0);
  const json::Value record = json::parse(agent.line(opened), json::kStrict).value();
  const json::Value* trace = record.find("diagnostic");
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(integerOf(*trace, "worker_pid"), agent.process->pid());
  EXPECT_EQ(integerOf(*trace, "owner_pid"), 5100);
  EXPECT_EQ(*trace->find("owner")->asString(), "archicad");
  EXPECT_EQ(trace->find("formats")->asArray()->size(), 1u);
  EXPECT_EQ(*trace->find("success")->asBool(), true);
}

}  // namespace
}  // namespace vrel::e2e
