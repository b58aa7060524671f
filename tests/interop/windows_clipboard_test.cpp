// The shared clipboard across the two builds, end to end: a Linux computer (its node and clipboard
// agent on the simulated desktop) and a Windows computer (the Windows build's node and clipboard
// agent under Wine, on Wine's desktop over the X display), each on a host of its own, paired and
// sharing once for all the cases. What the Windows computer's clipboard holds is read, and its
// copies are made, by another Windows program (vrel-wine-clipboard.exe), as a person's paste
// and copy would; Wine bridges its clipboard to the X display, so one Windows program's copy
// reaches another.
// The Windows side is the Windows build's, named by the variables of the sharing test
// (VREL_WINDOWS_NODE, VREL_WINDOWS_NODE_PARENT, VREL_WINDOWS_MAGNIFICATION,
// VREL_WINDOWS_INPUT_PROGRAM) and by VREL_WINDOWS_CLIPBOARD_AGENT (vrel-clipboard-agent.exe) and
// VREL_WINDOWS_CLIPBOARD_PROGRAM (vrel-wine-clipboard.exe); scripts/test-windows runs this on an
// X display of its own. Wine 8.0 lacks none of the calls these cases meet.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "base/environment.h"
#include "base/files.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "base/utf8_path.h"
#include "clipboardformats/dib.h"
#include "clipboardformats/png_codec.h"
#include "lan_hosts.h"
#include "node_process.h"
#include "wine_clipboard.h"

namespace vrel::interop {
namespace {

namespace fs = std::filesystem;
namespace cf = clipboardformats;
using namespace std::chrono_literals;
using e2e::DesktopControl;
using e2e::textOf;

constexpr const char* kNodeProgram = VREL_NODE_PROGRAM;
constexpr const char* kAgentProgram = VREL_CLIPBOARD_AGENT_PROGRAM;
constexpr const char* kWinePrefix = VREL_WINDOWS_CLIPBOARD_WINE_PREFIX;
constexpr auto kPatience = kWineNodePatience;
constexpr std::string_view kMarkerFormat = "VrelDariroClipboardOriginV1";
constexpr uint32_t kCfDib = 8;
constexpr const char* kAgentExe = "vrel-clipboard-agent.exe";

// The Linux computer's clipboard as a person pasting there would find it.
struct LinuxPaste {
  std::string text;
  std::vector<std::string> files;
  std::optional<std::string> png{}, dib{};
  std::string marker{};
};

std::string utf16Text(const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  if (const size_t end = units.find(u'\0'); end != std::u16string::npos) units.resize(end);
  return utf16::toUtf8(units);
}

// Every file under `root` (a file or a folder), by its path below the folder holding it, with
// its bytes; folders with an empty content.
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  const fs::path top = utf8Path(root);
  const fs::path base = top.parent_path();
  const auto add = [&](const fs::path& p) {
    const std::string name = pathText(fs::relative(p, base));
    tree[name] = fs::is_directory(p) ? std::string() : readFileBounded(pathText(p), 64u << 20).value_or("unreadable");
  };
  add(top);
  if (fs::is_directory(top)) {
    for (const auto& e : fs::recursive_directory_iterator(top)) add(e.path());
  }
  return tree;
}

std::map<std::string, std::string> treesOf(const std::vector<std::string>& roots) {
  std::map<std::string, std::string> all;
  for (const std::string& root : roots) all.merge(treeOf(root));
  return all;
}

cf::Image gradient(int width, int height, uint8_t blue) {
  cf::Image image = cf::Image::blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.pixel(x, y);
      p[0] = static_cast<uint8_t>(x * 255 / width), p[1] = static_cast<uint8_t>(y * 255 / height), p[2] = blue, p[3] = 0xFF;
    }
  }
  return image;
}

// Whether `bytes` decode with `decode` to the pixels of `image`.
template <typename Decode>
bool samePixels(const std::optional<std::string>& bytes, const cf::Image& image, Decode decode) {
  if (!bytes) return false;
  auto decoded = decode(*bytes);
  return decoded && decoded->width == image.width && decoded->height == image.height && decoded->rgba == image.rgba;
}

class WindowsClipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto programs = windowsNodePrograms();
    const auto agent = environmentVariable("VREL_WINDOWS_CLIPBOARD_AGENT");
    const auto clipboardProgram = environmentVariable("VREL_WINDOWS_CLIPBOARD_PROGRAM");
    if (!programs || !agent || !clipboardProgram) {
      skip_ = programs ? "no VREL_WINDOWS_CLIPBOARD_AGENT or VREL_WINDOWS_CLIPBOARD_PROGRAM given" : programs.error().text();
      return;
    }
    if (auto made = setUpComputers(std::move(*programs), *agent, *clipboardProgram); !made) setUpError_ = made.error().text();
  }
  static void TearDownTestSuite() {
    // Wine's programs end before their namespace goes.
    windowsClipboard_.reset();
    windows_.reset();
    linux_.reset();
    windowsHost_.reset();
    hosts_.reset();
    x_.reset();
    folder_.reset();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(setUpError_, "");
  }

  static Result<void> setUpComputers(WindowsNodePrograms programs, const std::string& agent, const std::string& clipboardProgram) {
    folder_ = std::make_unique<TempFolder>();
    x_ = TRY(XDisplay::open());
    hosts_ = TRY(e2e::LanHosts::create(2));
    windowsHost_ = TRY(WindowsHost::create(std::move(programs), kWinePrefix, *x_, (*hosts_)[1].netns));
    linux_ = std::make_unique<e2e::NodeProcess>(kNodeProgram, (*hosts_)[0].netns, folder_->path() + "/linux", "Poste Linux",
                                                std::vector<std::string>{"--clipboard-agent", kAgentProgram});
    windows_ = std::make_unique<WineNode>(TRY(windowsHost_->startNode(
        folder_->path() + "/windows", "Poste Wine", {"--clipboard-agent", windowsPathOf(agent)})));
    TRY(makeFolders(folder_->path() + "/pastes"));
    windowsClipboard_ = std::make_unique<WineClipboard>(*windowsHost_, clipboardProgram, folder_->path() + "/pastes");
    auto linuxReady = linux_->waitEvent("engine_ready", 0, nullptr, kPatience);
    if (!linuxReady) return Error("the Linux node never got ready: " + linux_->lastFatal());
    idLinux_ = textOf(*linuxReady->find("local"), "id");
    auto windowsReady = windows_->waitEvent("engine_ready", 0, nullptr, nullptr, kWinePrefixMade);
    if (!windowsReady) return Error("the Windows node never got ready:\n" + windows_->transcript());
    idWindows_ = textOf(*windowsReady->find("local"), "id");
    TRY(pair());
    desk_ = std::make_unique<DesktopControl>(TRY(linux_->desktop()));
    // Wine 8.0 now and then fails to start a program ("start: Input/output error"): the node
    // says so, and a settings change starts the agent again, as the user interface would.
    if (windows_->waitEvent("log", 0, nullptr, [](const json::Value& e) {
          return textOf(e, "message").starts_with("Presse-papiers indisponible");
        }, 0ms)) {
      TRY(restartWindowsAgent());
    }
    if (agentOnWindows() == 0) return Error("the Windows node started no clipboard agent:\n" + windows_->transcript());
    return startSharing();
  }

  // The Linux node asks to pair with the Windows one, and both users accept the code.
  static Result<void> pair() {
    if (!linux_->waitEvent("peer", 0, [](const json::Value& e) { return textOf(*e.find("peer"), "id") == idWindows_; },
                           kPatience)) {
      return Error("the Linux node never found the Windows one");
    }
    const size_t fromLinux = linux_->eventCount(), fromWindows = windows_->lineCount();
    TRY(linux_->send(R"({"command":"pair","peer_id":")" + idWindows_ + R"("})"));
    auto prompt = linux_->waitEvent("pair_prompt", fromLinux, nullptr, kPatience);
    if (!prompt || !windows_->waitEvent("pair_prompt", fromWindows)) return Error("no pairing prompt:\n" + windows_->transcript());
    const std::string accept =
        R"({"command":"pair_decision","request_id":")" + textOf(*prompt, "request_id") + R"(","accept":true})";
    TRY(windows_->send(accept + "\n"));
    TRY(linux_->send(accept));
    if (!linux_->waitEvent("paired", fromLinux, nullptr, kPatience) || !windows_->waitEvent("paired", fromWindows)) {
      return Error("the nodes never paired:\n" + windows_->transcript());
    }
    return ok();
  }

  // Clipboard content goes only to the peer of a running session.
  static Result<void> startSharing() {
    const size_t fromLinux = linux_->eventCount(), fromWindows = windows_->lineCount();
    TRY(linux_->send(R"({"command":"start","peer_id":")" + idWindows_ + R"(","edge":"right","controller":"local"})"));
    const auto connected = [](std::string role) {
      return [role](const json::Value& e) { return textOf(e, "role") == role && textOf(e, "state") == "connected_local"; };
    };
    if (!linux_->waitEvent("session", fromLinux, connected("source"), kPatience) ||
        !windows_->waitEvent("session", fromWindows, nullptr, connected("target"))) {
      return Error("no session between the two computers:\n" + windows_->transcript());
    }
    return ok();
  }

  // The user interface's way to start an agent that ended: the clipboard off, then on.
  static Result<void> restartWindowsAgent() {
    TRY(windows_->send(R"({"command":"set_config","clipboard_text":false})" "\n"));
    return windows_->send(R"({"command":"set_config","clipboard_text":true})" "\n");
  }

  // The Linux process of the Windows node's clipboard agent; 0 when none runs.
  static pid_t agentOnWindows() {
    pid_t agent = 0;
    e2e::eventually([&] { return (agent = programOn(windows_->pid(), kAgentExe)) != 0; }, kPatience);
    return agent;
  }

  static std::regex markerOf(const std::string& origin) {
    return std::regex("vrel-clipboard-v1:" + origin + ":[0-9]+:[0-9a-f]{64}");
  }
  static bool fromLinux(const WinePaste& p) { return std::regex_match(p.marker, markerOf(idLinux_)); }
  static bool fromWindows(const LinuxPaste& p) { return std::regex_match(p.marker, markerOf(idWindows_)); }

  // What a person pasting on the Linux computer gets, once `wanted` holds for it (or after the
  // patience).
  static LinuxPaste pasteOnLinux(const std::function<bool(const LinuxPaste&)>& wanted,
                                 std::chrono::milliseconds limit = kPatience) {
    LinuxPaste pasted;
    e2e::eventually([&] {
      auto clipboard = desk_->clipboard();
      if (!clipboard) return false;
      pasted = LinuxPaste{.text = clipboard->text.value_or(""), .files = clipboard->files.value_or(std::vector<std::string>{})};
      for (const auto& format : clipboard->formats) {
        if (format.name == kMarkerFormat) pasted.marker = utf16Text(desk_->clipboardData(format.format).value_or(""));
        if (format.name == "PNG") pasted.png = desk_->clipboardData(format.format).value_or("");
        if (format.format == kCfDib) pasted.dib = desk_->clipboardData(format.format).value_or("");
      }
      return wanted(pasted);
    }, limit);
    return pasted;
  }

  static WinePaste pasteOnWindows(const std::function<bool(const WinePaste&)>& wanted,
                                  std::chrono::milliseconds limit = kPatience) {
    auto pasted = windowsClipboard_->pasteOnce(wanted, limit);
    EXPECT_TRUE(pasted) << pasted.error().text();
    return pasted.value_or(WinePaste{});
  }

  // Files to copy, in a folder of their own under `name`: the name the issue asks for, and a
  // folder with a larger file and an empty folder inside.
  static std::vector<std::string> filesToCopy(const std::string& name) {
    const std::string folder = pathInFolder(folder_->path(), name);
    const std::string resume = pathInFolder(folder, "Résumé – été 😀.txt");
    const std::string tree = pathInFolder(folder, "Dossier à copier");
    EXPECT_TRUE(makeFolders(pathInFolder(tree, "vide")));
    EXPECT_TRUE(replaceFile(resume, "Curriculum — " + name + "\r\n"));
    std::string bytes(300'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + name.size()) % 251);
    EXPECT_TRUE(replaceFile(pathInFolder(tree, "données.bin"), bytes));
    return {resume, tree};
  }

  // Slows the Linux node's sends to 1 MiB/s, or lets them go at full speed again (0).
  static void limitLinuxSends(int mib) {
    ASSERT_TRUE(linux_->send(R"({"command":"set_config","transfer_limit_mib":)" + std::to_string(mib) + "}"));
  }

  // A file that takes a while to send at 1 MiB/s.
  static std::string slowFile(const std::string& name) {
    const std::string path = pathInFolder(folder_->path(), name);
    EXPECT_TRUE(replaceFile(path, std::string(12u << 20, 'z')));
    return path;
  }

  // The Windows node's receive of `from`'s copy is under way: its id.
  static std::string windowsReceiving(size_t from) {
    auto event = windows_->waitEvent("clipboard_transfer", from, nullptr, [](const json::Value& e) {
      return textOf(e, "direction") == "receive" && textOf(e, "status") == "transferring" &&
             e2e::integerOf(e, "bytes_done").value_or(0) > 0;
    });
    return event ? textOf(*event, "id") : std::string();
  }
  // How the Windows node's receive `id` ended.
  static std::string windowsReceiveEnded(const std::string& id, size_t from) {
    auto event = windows_->waitEvent("clipboard_transfer", from, nullptr, [&](const json::Value& e) {
      const std::string status = textOf(e, "status");
      return textOf(e, "id") == id && (status == "completed" || status == "cancelled" || status == "failed");
    });
    return event ? textOf(*event, "status") : "no end";
  }

  // What both nodes said of the clipboard since their event `linuxSince` and line `windowsSince`:
  // for a failure's message.
  static std::string clipboardNews(size_t linuxSince, size_t windowsSince) {
    std::string news = "the Linux node:";
    for (const char* name : {"log", "clipboard_transfer"}) {
      for (size_t at = linuxSince;; ++at) {
        auto e = linux_->waitEvent(name, at, nullptr, 0ms, &at);
        if (!e) break;
        news += "\n  " + std::string(name) + " " + textOf(*e, "level") + textOf(*e, "status") + " " + textOf(*e, "message");
      }
    }
    news += "\nthe Windows node:";
    const std::vector<std::string> lines = windows_->process().output().lines();
    for (size_t i = windowsSince; i < lines.size(); ++i) {
      if (lines[i].find("clipboard") != std::string::npos || lines[i].find("\"log\"") != std::string::npos) {
        news += "\n  " + lines[i].substr(0, 300);
      }
    }
    return news;
  }

  // Entries of the Windows node's "Clipboard Transfers" left half made: staging folders and part files.
  static std::vector<std::string> halfKeptOnWindows() {
    std::vector<std::string> half;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(utf8Path(folder_->path() + "/windows/Clipboard Transfers"), ec)) {
      const std::string name = pathText(e.path().filename());
      if (name.starts_with(".incoming-") || name.ends_with(".part")) half.push_back(name);
    }
    return half;
  }

  static inline std::string skip_, setUpError_;
  static inline std::unique_ptr<TempFolder> folder_;
  static inline std::unique_ptr<XDisplay> x_;
  static inline std::unique_ptr<e2e::LanHosts> hosts_;
  static inline std::unique_ptr<WindowsHost> windowsHost_;
  static inline std::unique_ptr<e2e::NodeProcess> linux_;
  static inline std::unique_ptr<WineNode> windows_;
  static inline std::unique_ptr<DesktopControl> desk_;
  static inline std::unique_ptr<WineClipboard> windowsClipboard_;
  static inline std::string idLinux_, idWindows_;
};

// A text of exactly `bytes` bytes, different for each `seed`.
std::string largeText(size_t bytes, char seed) {
  std::string text(bytes, seed);
  for (size_t i = 80; i < bytes; i += 81) text[i] = ' ';
  return text;
}

TEST_F(WindowsClipboard, TextsCopiedOnEitherComputerArePastedOnTheOther) {
  struct Case {
    const char* name;
    std::string fromLinux, fromWindows;
  };
  // A character of each plane with characters assigned: the Basic Multilingual Plane, the
  // supplementary multilingual and ideographic planes, the tertiary ideographic plane, the
  // special-purpose plane and both private-use planes.
  const std::string planes = "é – 😀 𠀀 𰀀 \U000E0100 \U000F0000 \U0010FFFD";
  const std::vector<Case> cases = {
      {"French", "Copié sur Linux — « été »", "Copié sous Windows — « hiver »"},
      {"every plane", "Linux : " + planes, "Windows : " + planes},
      {"4 MiB, the largest text", largeText(4u << 20, 'l'), largeText(4u << 20, 'w')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t linuxSince = linux_->eventCount(), windowsSince = windows_->lineCount();
    ASSERT_TRUE(desk_->copyText(c.fromLinux));
    const WinePaste onWindows = pasteOnWindows([&](const WinePaste& p) { return p.text == c.fromLinux && fromLinux(p); });
    EXPECT_TRUE(onWindows.text == c.fromLinux) << "the Windows computer pastes " << onWindows.text.value_or("no text").substr(0, 60)
                                                << "\n" << clipboardNews(linuxSince, windowsSince);
    EXPECT_TRUE(fromLinux(onWindows)) << onWindows.marker;

    const auto copied = windowsClipboard_->copyText(c.fromWindows);
    ASSERT_TRUE(copied) << copied.error().text();
    const LinuxPaste onLinux = pasteOnLinux([&](const LinuxPaste& p) { return p.text == c.fromWindows && fromWindows(p); });
    EXPECT_TRUE(onLinux.text == c.fromWindows) << "the Linux computer pastes " << onLinux.text.substr(0, 60);
    EXPECT_TRUE(fromWindows(onLinux)) << onLinux.marker;
  }
}

TEST_F(WindowsClipboard, AnImageCopiedOnEitherComputerIsPastedOnTheOtherAsPNGAndBitmap) {
  const cf::Image linuxImage = gradient(64, 48, 0x20), windowsImage = gradient(37, 21, 0xC0);
  const size_t linuxSince = linux_->eventCount(), windowsSince = windows_->lineCount();
  ASSERT_TRUE(desk_->copy({.dib = cf::encodeDIB(linuxImage)}));
  const WinePaste onWindows = pasteOnWindows([](const WinePaste& p) { return p.png && fromLinux(p); });
  ASSERT_TRUE(onWindows.png) << clipboardNews(linuxSince, windowsSince);
  EXPECT_TRUE(samePixels(onWindows.png, linuxImage, cf::decodePNG)) << "PNG of " << onWindows.png.value_or("").size() << " bytes";
  EXPECT_TRUE(samePixels(onWindows.dib, linuxImage, cf::decodeDIB)) << "CF_DIB of " << onWindows.dib.value_or("").size() << " bytes";

  const auto copied = windowsClipboard_->copyImage(cf::encodeDIB(windowsImage));
  ASSERT_TRUE(copied) << copied.error().text();
  const LinuxPaste onLinux = pasteOnLinux([](const LinuxPaste& p) { return p.png && fromWindows(p); });
  EXPECT_TRUE(samePixels(onLinux.png, windowsImage, cf::decodePNG)) << "PNG of " << onLinux.png.value_or("").size() << " bytes";
  EXPECT_TRUE(samePixels(onLinux.dib, windowsImage, cf::decodeDIB)) << "CF_DIB of " << onLinux.dib.value_or("").size() << " bytes";
}

TEST_F(WindowsClipboard, FilesCopiedOnEitherComputerArePastedOnTheOtherWithTheirBytes) {
  const std::vector<std::string> linuxFiles = filesToCopy("copiés sur Linux");
  ASSERT_TRUE(desk_->copy({.files = linuxFiles}));
  const WinePaste onWindows = pasteOnWindows([](const WinePaste& p) { return p.files.size() == 2 && fromLinux(p); });
  ASSERT_EQ(onWindows.files.size(), 2u) << "formats: " << ::testing::PrintToString(onWindows.formats);
  std::vector<std::string> received;
  for (const std::string& file : onWindows.files) {
    // A Windows program takes the path apart at its backslashes.
    EXPECT_EQ(file.find('/'), std::string::npos) << file;
    received.push_back(linuxPathOf(file));
  }
  EXPECT_EQ(treesOf(received), treesOf(linuxFiles));

  const std::vector<std::string> windowsFiles = filesToCopy("copiés sous Windows");
  const auto copied = windowsClipboard_->copyFiles(windowsFiles);
  ASSERT_TRUE(copied) << copied.error().text();
  const LinuxPaste onLinux = pasteOnLinux([](const LinuxPaste& p) { return p.files.size() == 2 && fromWindows(p); });
  ASSERT_EQ(onLinux.files.size(), 2u);
  EXPECT_EQ(treesOf(onLinux.files), treesOf(windowsFiles));
}

// A copy made while an earlier one still travels wins, wherever it is made: on the sending
// computer, or on the receiving one.
TEST_F(WindowsClipboard, ACopyMadeWhileATransferRunsWins) {
  ASSERT_NO_FATAL_FAILURE(limitLinuxSends(1));
  for (const bool onWindows : {false, true}) {
    SCOPED_TRACE(onWindows ? "copied on the Windows computer" : "copied on the Linux computer");
    const std::string file = slowFile(onWindows ? "lent-2.bin" : "lent-1.bin");
    const std::string latest = onWindows ? "Copié sous Windows pendant le transfert" : "Copié sur Linux pendant le transfert";
    const size_t from = windows_->lineCount();
    ASSERT_TRUE(desk_->copy({.files = {file}}));
    const std::string id = windowsReceiving(from);
    ASSERT_NE(id, "") << windows_->transcript();
    if (onWindows) {
      ASSERT_TRUE(windowsClipboard_->copyText(latest));
      EXPECT_EQ(pasteOnLinux([&](const LinuxPaste& p) { return p.text == latest; }).text, latest);
    } else {
      ASSERT_TRUE(desk_->copyText(latest));
    }
    // Cancelled by the newer copy; or, when the sender's end of the stream comes first, failed.
    const std::string ended = windowsReceiveEnded(id, from);
    EXPECT_TRUE(ended == "cancelled" || (!onWindows && ended == "failed")) << ended;
    const WinePaste pasted = pasteOnWindows([&](const WinePaste& p) { return p.text == latest; });
    EXPECT_EQ(pasted.text, latest);
    // The files never come after it.
    std::this_thread::sleep_for(2s);
    const auto later = windowsClipboard_->paste();
    ASSERT_TRUE(later) << later.error().text();
    EXPECT_EQ(later->text, latest);
    EXPECT_EQ(later->files, std::vector<std::string>{});
  }
  ASSERT_NO_FATAL_FAILURE(limitLinuxSends(0));
  EXPECT_EQ(halfKeptOnWindows(), std::vector<std::string>{});
}

// The Windows computer's agent dies while files come: nothing of them is kept half made, the
// clipboard keeps what it held, and once the agent runs again (the user interface turns the
// clipboard off and on) the next copy is pasted.
TEST_F(WindowsClipboard, AnAgentKilledDuringATransferKeepsNothingHalfAndTheNextCopyWorks) {
  const std::string before = "Avant la fin de l’agent";
  ASSERT_TRUE(desk_->copyText(before));
  ASSERT_EQ(pasteOnWindows([&](const WinePaste& p) { return p.text == before; }).text, before);
  ASSERT_NO_FATAL_FAILURE(limitLinuxSends(1));
  const size_t from = windows_->lineCount();
  ASSERT_TRUE(desk_->copy({.files = {slowFile("lent-3.bin")}}));
  const std::string id = windowsReceiving(from);
  ASSERT_NE(id, "") << windows_->transcript();
  const pid_t agent = agentOnWindows();
  ASSERT_NE(agent, 0);
  ASSERT_EQ(::kill(agent, SIGKILL), 0);
  const std::string ended = windowsReceiveEnded(id, from);
  EXPECT_TRUE(ended == "failed" || ended == "cancelled") << ended;
  ASSERT_NO_FATAL_FAILURE(limitLinuxSends(0));
  EXPECT_EQ(halfKeptOnWindows(), std::vector<std::string>{});
  const auto kept = windowsClipboard_->paste();
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(kept->text, before);
  EXPECT_EQ(kept->files, std::vector<std::string>{});

  ASSERT_TRUE(restartWindowsAgent());
  const pid_t again = agentOnWindows();
  ASSERT_NE(again, 0) << windows_->transcript();
  EXPECT_NE(again, agent);
  const std::string next = "Après la relance de l’agent";
  // The new agent takes only what is copied after its start: copies go until one arrives.
  WinePaste pasted;
  e2e::eventually([&] {
    if (!desk_->copyText(next)) return false;
    pasted = pasteOnWindows([&](const WinePaste& p) { return p.text == next && fromLinux(p); }, 5s);
    return pasted.text == next;
  }, kPatience);
  EXPECT_EQ(pasted.text, next);
  EXPECT_TRUE(fromLinux(pasted)) << pasted.marker;
}

}  // namespace
}  // namespace vrel::interop
