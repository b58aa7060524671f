// Pictures of the Windows build's user interface under Wine, for a person to look at beside the
// simulated desktop's (scripts/ui-pages): the interface installed and started on Wine's
// desktop, which covers the X display this runs on, driven through XTest as a person would,
// each scene taken from the X display over the main window's rectangle, the window sized as
// the simulated pictures' at the screen's DPI (Wine's LogPixels). scripts/ui-pages-windows runs
// it once per DPI, each time on an X display of that screen's size.
//
// vrel-wine-ui-pages FOLDER PREFIX DPI WIDTH HEIGHT [LINUX_NODE]
//
// Writes FOLDER/windows-<scene>-<DPI>dpi-<WIDTH>x<HEIGHT>.png and prints each path. PREFIX is
// the Wine prefix to use (made when new). With LINUX_NODE (the Linux build's node) and root, a
// second computer, "Poste B", runs that node in a network namespace of its own and asks to pair:
// the pairing question is taken, answered "Oui" by a click, and the devices page shows Poste B
// paired. The Windows programs come from the environment as for the tests of the Windows
// interface (scripts/test-windows), and VREL_WINDOWS_FAKE_NODE names the node stand-in of the
// Windows build (uinode_fake_node.exe), which plays event lines in the scenes that only such
// events show. Status 1 on a failure, 2 on a usage error.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "base/environment.h"
#include "base/files.h"
#include "base/testing_temp_folder.h"
#include "clipboardformats/png_codec.h"
#include "lan_hosts.h"
#include "node_process.h"
#include "wine_interface.h"

namespace vrel::interop {
namespace {

using namespace std::chrono_literals;

constexpr char kFolder[] = "C:\\Vrel UI";
// The interface's controls the scenes click.
constexpr int idNavDevices = 1102, idNavSettings = 1103, idNavDiagnostics = 1105;
constexpr int idPeerList = 1001, idGuideSkip = 1147;
constexpr int idSettingsTabGeneral = 6200, idSettingsTabClipboard = 6201, idSettingsTabKeyboard = 6202,
              idSettingsTabApps = 6203;
constexpr int idDeviceOptions = 1020, idFiles = 1031;
constexpr int idKeyboardDisclosure = 3036;
constexpr int idKeyboardFeedback = 3008, idKeyboardCharacterText = 3016, idKeyboardAssign = 3028, idKeyboardUndo = 3031;
constexpr int idRulePrograms = 6209, idRuleRecord = 6217, idRuleKeys = 6218, idRuleReplace = 6221, idRuleSave = 6206,
              idRuleStatus = 6216, idRuleRefresh = 6211;
constexpr char kFileDropClass[] = "VrelDariroFileDrop";
constexpr int idDiagnosticRecord = 6500;
constexpr int idGroupAdd = 1021;
constexpr int idYes = 6, idNo = 7;
constexpr char kPanelClass[] = "VrelDariroFeatureHUD";
// The right button's release, as the tray icon's message carries it.
constexpr unsigned kRightButtonUp = 0x0205;
// Notches of the wheel past any page's length.
constexpr int kWheelToTheEnd = 20;
// The time a page takes to paint after its click, beyond what the control's state shows.
constexpr auto kSettle = 1500ms;

struct Options {
  std::string folder, prefix;
  int dpi = 96;
  XPoint size;
  std::string linuxNode;
  std::string scriptedNode;  // VREL_WINDOWS_FAKE_NODE: uinode_fake_node.exe
};

// A length of the interface's 96-DPI layout in the screen's pixels.
int scaled(const Options& o, int length) { return length * o.dpi / 96; }

// The node's lines of the scenes the scripted stand-in plays.
constexpr char kLocalSnapshot[] =
    R"({"event":"snapshot","local":{"id":"a1","name":"Poste A","address":"10.79.0.1","os_name":"Windows 11","screen_width":1920,"screen_height":1080},)";
const std::string kTransferScript = [] {
  // The transfer; once the interface sends the confirmation, a keystroke held on this computer
  // every quarter of a second for half a minute.
  std::string script =
      R"(out {"event":"clipboard_transfer","id":"clipboard:42","direction":"send","status":"confirmation_required","bytes_done":150000000,"bytes_total":300000000,"items":1,"message":"Vers Poste B"})"
      "\nawait\n";
  for (int i = 0; i < 120; ++i) {
    script += R"(out {"event":"typing_guard","active":true,"message":"Frappe clavier retenue sur Poste B","delay_ms":2000})"
              "\nsleep 250\n";
  }
  return script + "record\n";
}();
const std::string kGroupScript =
    std::string("out ") + kLocalSnapshot +
    R"("peers":[{"id":"b2","name":"Poste B","address":"10.79.0.2","platform":"windows","online":true,"paired":true,"screen_width":2560,"screen_height":1440}],"config":{},"group":{"layout":[{"id":"b2","name":"Poste B","x":0,"y":0,"width":1.5},{"id":"a1","name":"Poste A","x":1.5,"y":0}],"controller":"b2","running":true}})"
    "\nrecord\n";
// The history comes once the file "pointed" exists, the pointer then lying over the main window;
// one entry is no longer available.
const std::string kHistoryScript =
    std::string("out ") + kLocalSnapshot + R"("peers":[],"config":{}})" "\nwait pointed\n" +
    R"(out {"event":"clipboard_history","entries":[{"id":"h3","preview":"Compte rendu de la réunion du 14 décembre","available":true},{"id":"h2","preview":"Image 1920 × 1080","available":true},{"id":"h1","preview":"rapport-annuel.pdf","available":false}]})"
    "\nrecord\n";

class Pictures {
 public:
  Pictures(const Options& o, XDisplay& x, WineInterface& ui) : o_(o), x_(x), ui_(ui) {}

  // The window of the class (the main window by default) and what lies over it, as the screen
  // shows it.
  Result<void> take(const std::string& scene, const std::string& className = kMainWindowClass) {
    std::this_thread::sleep_for(kSettle);
    return takeWindow(scene, TRY(ui_.waitWindow(className)), false);
  }
  // The screen over `window`.
  Result<void> takeWindow(const std::string& scene, const WineWindow& window, bool settle = true) {
    if (settle) std::this_thread::sleep_for(kSettle);
    const auto image = TRY(x_.capture(window.topLeft, window.size()));
    const std::string path = o_.folder + "/windows-" + scene + "-" + std::to_string(o_.dpi) + "dpi-" +
                             std::to_string(o_.size.x) + "x" + std::to_string(o_.size.y) + ".png";
    TRY(replaceFile(path, TRY(clipboardformats::encodePNG(image))));
    std::cout << path << std::endl;
    return {};
  }

 private:
  const Options& o_;
  XDisplay& x_;
  WineInterface& ui_;
};

Result<void> press(XDisplay& x, const std::string& key) {
  TRY(x.key(key, true));
  return x.key(key, false);
}

// Types the text on the X display's US keyboard, Shift held for capitals and "@".
Result<void> type(XDisplay& x, std::string_view text) {
  for (const char c : text) {
    std::string key;
    bool shift = false;
    if (std::isalnum(static_cast<unsigned char>(c))) {
      key = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      shift = std::isupper(static_cast<unsigned char>(c)) != 0;
    } else if (c == ' ') {
      key = "space";
    } else if (c == '.') {
      key = "period";
    } else if (c == ';') {
      key = "semicolon";
    } else if (c == '@') {
      key = "2", shift = true;
    } else {
      return Error(std::string("no key typed for ") + c);
    }
    if (shift) TRY(x.key("Shift_L", true));
    TRY(press(x, key));
    if (shift) TRY(x.key("Shift_L", false));
  }
  return {};
}

// Waits until the control shows `text`.
Result<void> waitText(WineInterface& ui, int id, const std::string& text) {
  TRY(ui.waitControl(kMainWindowClass, id, [&](const WineControl& c) { return c.text == text; }));
  return {};
}

// The keyboard tab scrolled to its bottom: "@" given to the selected key, ready to validate.
Result<void> giveCharacter(XDisplay& x, WineInterface& ui) {
  TRY(ui.click(kMainWindowClass, idKeyboardCharacterText));
  TRY(type(x, "@"));
  TRY(ui.click(kMainWindowClass, idKeyboardAssign));
  TRY(waitText(ui, idKeyboardFeedback, "Caractère prêt. Valide les claviers pour l’appliquer."));
  // The feedback and the validation button make the content longer.
  return x.wheel(-kWheelToTheEnd);
}

// The applications tab at its top: a rule for two programs, keys recorded through the editor's
// hook (Q, W, then E as W's replacement), saved once so that the rules list shows it; the tab
// back at its top.
Result<void> editApplicationRule(const Options& o, XDisplay& x, WineInterface& ui) {
  TRY(ui.click(kMainWindowClass, idRulePrograms));
  TRY(type(x, "Jeu.exe; Outil.exe"));
  // A key pressed before the hook is set would go to the field.
  const auto recording = [&] { return waitText(ui, idRuleRecord, "Terminer l’enregistrement"); };
  const auto stopped = [&] { return waitText(ui, idRuleRecord, "Enregistrer des touches"); };
  TRY(ui.click(kMainWindowClass, idRuleRecord));
  TRY(recording());
  TRY(press(x, "q"));
  TRY(press(x, "w"));
  TRY(ui.click(kMainWindowClass, idRuleRecord));
  TRY(stopped());
  // W, the list's second row: the first one clicked, then the next.
  const WineControl keys = TRY(ui.settledControl(kMainWindowClass, idRuleKeys));
  TRY(x.moveTo({keys.topLeft.x + scaled(o, 40), keys.topLeft.y + scaled(o, 8)}));
  TRY(x.click());
  TRY(press(x, "Down"));
  TRY(ui.click(kMainWindowClass, idRuleReplace));
  TRY(recording());
  TRY(press(x, "e"));
  TRY(ui.click(kMainWindowClass, idRuleRecord));
  TRY(stopped());
  // The save button lies below the view at the smaller size. Wine gives the wheel to the control
  // with the focus, which a push button passes on to the page and the programs' field keeps: the
  // tab's button takes it first (a click on the open tab changes nothing).
  TRY(ui.click(kMainWindowClass, idSettingsTabApps));
  TRY(x.wheel(-kWheelToTheEnd));
  TRY(ui.click(kMainWindowClass, idRuleSave));
  TRY(waitText(ui, idRuleStatus, "Règles enregistrées et appliquées."));
  // The save button, disabled while the node answered, lost the focus; "Actualiser la liste" only
  // reads the open programs again.
  TRY(ui.click(kMainWindowClass, idRuleRefresh));
  return x.wheel(kWheelToTheEnd);
}

// Poste B asks to pair with the interface's computer; the question is taken, and both say yes.
Result<void> pairWithPosteB(e2e::NodeProcess& b, WineInterface& ui, Pictures& pictures) {
  auto ready = b.waitEvent("engine_ready", 0, nullptr, kWineInterfacePatience);
  if (!ready) return Error("Poste B never started: " + b.lastFatal());
  const std::string own = e2e::textOf(*ready->find("local"), "id");
  auto seen = b.waitEvent("peer", 0, [&](const json::Value& e) {
    return e2e::textOf(*e.find("peer"), "id") != own;
  }, kWineInterfacePatience);
  if (!seen) return Error("Poste B never saw the Windows computer");
  const size_t from = b.eventCount();
  TRY(b.send(R"({"command":"pair","peer_id":")" + e2e::textOf(*seen->find("peer"), "id") + R"("})"));
  auto prompt = b.waitEvent("pair_prompt", from, nullptr, kWineInterfacePatience);
  if (!prompt) return Error("Poste B never asked its person");
  TRY(b.send(R"({"command":"pair_decision","request_id":")" + e2e::textOf(*prompt, "request_id") +
             R"(","accept":true})"));
  TRY(ui.waitWindow(kDialogClass));
  TRY(pictures.take("appairage"));
  TRY(ui.click(kDialogClass, idYes));
  if (!b.waitEvent("paired", from, nullptr, kWineInterfacePatience)) return Error("Poste B never paired");
  return {};
}

// "Quitter complètement" from the tray menu, its last item, as another window may lie over the
// main window's button.
Result<void> quit(WineInterface& ui) {
  TRY(ui.tray(kRightButtonUp));
  TRY(ui.clickLastMenuItem());
  if (ui.exitCode(kWineInterfacePatience) != 0) return Error("the interface did not end on \"Quitter complètement\"");
  return {};
}

// The interface with the scripted stand-in for its node, its main window at the pictures' size.
Result<std::unique_ptr<WineInterface>> startScripted(const Options& o, WindowsHost& host, XDisplay& x,
                                                     const WindowsInterfacePrograms& programs,
                                                     const std::string& script) {
  auto ui = TRY(WineInterface::start(host, x, programs, kFolder, {}, ScriptedNode{o.scriptedNode, script}));
  TRY(ui->waitWindow(kMainWindowClass));
  TRY(ui->resize(o.size));
  return ui;
}

// A visible panel other than the one at `other`, once there is one.
Result<WineWindow> waitOtherPanel(WineInterface& ui, XPoint other) {
  const auto end = std::chrono::steady_clock::now() + kWineInterfacePatience;
  for (;;) {
    for (const WineWindow& w : TRY(ui.windows())) {
      if (w.className == kPanelClass && (w.topLeft.x != other.x || w.topLeft.y != other.y)) return w;
    }
    if (std::chrono::steady_clock::now() >= end) return Error("no second panel");
    std::this_thread::sleep_for(300ms);
  }
}

// The scenes that only the scripted node's events show: a send that waits for confirmation, then
// the typing guard; a group that Poste B drives; the clipboard history popup and its question.
Result<void> scriptedScenes(const Options& o, WindowsHost& host, XDisplay& x, const WindowsInterfacePrograms& programs) {
  {
    auto ui = TRY(startScripted(o, host, x, programs, kTransferScript));
    const WineWindow transfer = TRY(ui->waitWindow(kPanelClass));
    TRY(Pictures(o, x, *ui).take("transfert", kPanelClass));
    // "Envoyer" (the panel keeps its size at every DPI): the node goes on to the typing guard,
    // which follows the pointer.
    TRY(x.moveTo({transfer.topLeft.x + 254, transfer.topLeft.y + 128}));
    TRY(x.click());
    const WineWindow main = TRY(ui->waitWindow(kMainWindowClass));
    TRY(x.moveTo({main.topLeft.x + main.size().x / 2, main.topLeft.y + main.size().y / 2}));
    const WineWindow typing = TRY(waitOtherPanel(*ui, transfer.topLeft));
    TRY(Pictures(o, x, *ui).takeWindow("frappe", typing));
    TRY(quit(*ui));
  }
  {
    auto ui = TRY(startScripted(o, host, x, programs, kGroupScript));
    TRY(ui->click(kMainWindowClass, idNavDevices));
    // The list's first row, Poste B's.
    const WineControl list = TRY(ui->settledControl(kMainWindowClass, idPeerList));
    TRY(x.moveTo({list.topLeft.x + scaled(o, 40), list.topLeft.y + scaled(o, 12)}));
    TRY(x.click());
    TRY(Pictures(o, x, *ui).take("appareils-groupe-distant"));
    TRY(quit(*ui));
  }
  {
    auto ui = TRY(startScripted(o, host, x, programs, kHistoryScript));
    // The popup opens at the pointer: over the main window, left of its middle.
    const WineWindow main = TRY(ui->waitWindow(kMainWindowClass));
    const XPoint at{main.topLeft.x + main.size().x / 4, main.topLeft.y + main.size().y / 4};
    TRY(x.moveTo(at));
    TRY(replaceFile(ui->dataFolder() + "/pointed", ""));
    TRY(ui->waitWindow(kMenuClass));
    TRY(x.moveTo({at.x + scaled(o, 40), at.y + scaled(o, 12)}));
    TRY(Pictures(o, x, *ui).take("historique"));
    // "Effacer l’historique", the last item, asks first; the person answers No.
    TRY(ui->clickLastMenuItem());
    TRY(ui->waitWindow(kDialogClass));
    TRY(Pictures(o, x, *ui).take("question"));
    TRY(ui->click(kDialogClass, idNo));
    TRY(ui->waitNoWindow(kDialogClass));
    TRY(quit(*ui));
  }
  return {};
}

Result<void> run(const Options& o) {
  auto x = TRY(XDisplay::open());
  auto programs = TRY(windowsInterfacePrograms());
  auto nodePrograms = TRY(windowsNodePrograms());
  TempFolder work;
  std::unique_ptr<e2e::LanHosts> hosts;
  if (!o.linuxNode.empty()) {
    auto made = e2e::LanHosts::create(2);
    if (!made) return wrap(made.error(), "the second computer needs network namespaces (root)");
    hosts = std::move(*made);
  }
  auto host = TRY(WindowsHost::create(nodePrograms, o.prefix, *x, hosts ? (*hosts)[0].netns : "", o.dpi));
  auto ui = TRY(WineInterface::start(*host, *x, programs, kFolder));
  TRY(ui->waitWindow(kMainWindowClass));
  TRY(ui->resize(o.size));
  Pictures pictures(o, *x, *ui);
  std::optional<e2e::NodeProcess> b;
  if (hosts) {
    b.emplace(o.linuxNode, (*hosts)[1].netns, work.path() + "/b", "Poste B");
    TRY(pairWithPosteB(*b, *ui, pictures));
  }

  TRY(ui->waitControl(kMainWindowClass, idGuideSkip));
  TRY(pictures.take("guide"));
  TRY(ui->click(kMainWindowClass, idGuideSkip));
  TRY(ui->waitControl(kMainWindowClass, idPeerList));
  for (const auto& [scene, id] : {std::pair{"appareils", idNavDevices}, {"reglages", idNavSettings},
                                  {"diagnostic", idNavDiagnostics}}) {
    TRY(ui->click(kMainWindowClass, id));
    TRY(pictures.take(scene));
  }
  TRY(ui->click(kMainWindowClass, idNavSettings));
  // Each tab at its top, and scrolled to its bottom by the wheel over the tab bar; on the keyboard
  // tab a character given to a key there, then the changes undone; on the applications tab a rule
  // edited and saved first.
  for (const auto& [scene, id] : {std::pair{"reglages-presse-papiers", idSettingsTabClipboard},
                                  {"reglages-clavier", idSettingsTabKeyboard},
                                  {"reglages-applications", idSettingsTabApps}}) {
    TRY(ui->click(kMainWindowClass, id));
    if (id == idSettingsTabApps) TRY(editApplicationRule(o, *x, *ui));
    TRY(pictures.take(scene));
    TRY(x->wheel(-kWheelToTheEnd));
    if (id == idSettingsTabKeyboard) TRY(giveCharacter(*x, *ui));
    TRY(pictures.take(std::string(scene) + "-bas"));
    if (id == idSettingsTabKeyboard) {
      TRY(ui->click(kMainWindowClass, idKeyboardUndo));
      // The local correction section opened, at the bottom of the longer content.
      TRY(ui->click(kMainWindowClass, idKeyboardDisclosure));
      TRY(x->wheel(-kWheelToTheEnd));
      TRY(pictures.take("reglages-clavier-correction"));
      TRY(ui->click(kMainWindowClass, idKeyboardDisclosure));
    }
    TRY(x->wheel(kWheelToTheEnd));
  }
  TRY(ui->click(kMainWindowClass, idSettingsTabGeneral));

  TRY(ui->click(kMainWindowClass, idNavDiagnostics));
  TRY(ui->click(kMainWindowClass, idDiagnosticRecord));
  TRY(ui->waitControl(kMainWindowClass, idDiagnosticRecord,
                      [](const WineControl& c) { return c.text == "Arrêter l’enregistrement"; }));
  TRY(pictures.take("diagnostic-enregistrement"));
  TRY(ui->click(kMainWindowClass, idDiagnosticRecord));
  TRY(ui->click(kMainWindowClass, idNavDevices));
  if (b) {
    // Poste B, paired, put in the group's layout by a click on its row.
    const WineControl list = TRY(ui->settledControl(kMainWindowClass, idPeerList));
    TRY(x->moveTo({list.topLeft.x + scaled(o, 40), list.topLeft.y + scaled(o, 12)}));
    TRY(x->click());
    TRY(ui->waitControl(kMainWindowClass, idGroupAdd, [](const WineControl& c) { return !c.enabled; }));
    TRY(pictures.take("appareils-groupe"));
  }
  TRY(ui->click(kMainWindowClass, idDeviceOptions));
  TRY(pictures.take("appareils-options"));
  TRY(ui->click(kMainWindowClass, idDeviceOptions));

  // The tray menu opens at the pointer, put over the main window.
  const WineWindow main = TRY(ui->waitWindow(kMainWindowClass));
  TRY(x->moveTo({main.topLeft.x + main.size().x / 2, main.topLeft.y + main.size().y / 3}));
  TRY(ui->tray(kRightButtonUp));
  TRY(ui->waitWindow(kMenuClass));
  TRY(press(*x, "Down"));
  TRY(pictures.take("menu-notification"));
  TRY(press(*x, "Escape"));
  TRY(ui->waitNoWindow(kMenuClass));

  TRY(ui->click(kMainWindowClass, idFiles));
  TRY(pictures.take("depot-fichiers", kFileDropClass));
  TRY(quit(*ui));
  return scriptedScenes(o, *host, *x, programs);
}

}  // namespace
}  // namespace vrel::interop

int main(int argc, char** argv) {
  using namespace vrel;
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s FOLDER PREFIX DPI WIDTH HEIGHT [LINUX_NODE]\n", argv[0]);
    return 2;
  }
  interop::Options o{.folder = argv[1],
                     .prefix = argv[2],
                     .size = {},
                     .linuxNode = argc == 7 ? argv[6] : "",
                     .scriptedNode = environmentVariable("VREL_WINDOWS_FAKE_NODE").value_or("")};
  if (o.scriptedNode.empty()) {
    std::fprintf(stderr, "VREL_WINDOWS_FAKE_NODE names the node stand-in uinode_fake_node.exe\n");
    return 2;
  }
  try {
    o.dpi = std::stoi(argv[3]);
    o.size = {std::stoi(argv[4]), std::stoi(argv[5])};
  } catch (const std::exception&) {
    std::fprintf(stderr, "DPI, WIDTH and HEIGHT are numbers\n");
    return 2;
  }
  std::filesystem::create_directories(o.folder);
  if (auto done = interop::run(o); !done) {
    std::fprintf(stderr, "%s\n", done.error().text().c_str());
    return 1;
  }
  return 0;
}
