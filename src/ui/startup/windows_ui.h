// The user interface process: its start-up on the main thread (window classes, the state
// record, the main window, the node) and its message loop until the main window is gone.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "ui/app.h"
#include "ui/window/window_classes.h"
#include "uinode/node_channel.h"
#include "win/interface_desktop.h"
#include "win/kernel_objects.h"
#include "win/registry.h"

namespace vrel::ui {

inline constexpr char kMsgMainClass[] = "Impossible d’enregistrer la fenêtre Windows";
inline constexpr char kMsgSettingsClass[] = "Impossible d’enregistrer la fenêtre de réglages";
inline constexpr char kMsgScreenLayoutClass[] = "Impossible d’enregistrer la disposition des écrans";
inline constexpr char kMsgFeatureClasses[] = "Impossible de préparer les fenêtres de transfert";
inline constexpr char kMsgMainWindow[] = "Impossible de créer la fenêtre Windows";
inline constexpr char kMsgInternalFailure[] = "Vrel Dariro a intercepté une erreur interne.\r\nRapport : ";
inline constexpr char kMainComponent[] = "windows_ui_main";
inline constexpr char kMsgPersistentLog[] = "Journal persistant : ";

struct UiOptions {
  std::vector<std::string> args;   // without the program's name
  uinode::NodeChannelSettings node;  // the installation, folders and clock of the node's runs
  win::Registry* registry = nullptr;   // none: the process's
  win::NamedMutexes* mutexes = nullptr;  // none: the process's
  std::string readyMarker{};           // where an update waits for this run's proof; empty: none
};

// The first main window on a work area at a DPI: 1440 × 960 scaled, within the work area less
// 24 pixels, centred.
win::RECT firstWindowRect(const win::RECT& work, win::UINT dpi);

class WindowsUi {
 public:
  WindowsUi(win::InterfaceDesktop& desktop, UiOptions options);
  WindowsUi(const WindowsUi&) = delete;
  WindowsUi& operator=(const WindowsUi&) = delete;
  ~WindowsUi();

  // Everything up to the node's start; false when a fatal box ended it.
  bool start(bool background);
  // Until the main window has been destroyed; then the brand resources go.
  void runMessageLoop();
  // One message of the loop: offered to the settings window's key filter first, then
  // translated and dispatched unless the filter took it.
  void dispatch(const win::MSG& msg);
  // The state record once start-up has made it; readable from any thread.
  App* app() const { return app_.load(); }

 private:
  bool registerClasses(win::HINSTANCE instance);

  win::InterfaceDesktop& desktop_;
  UiOptions options_;
  BrandResources brand_;
  std::unique_ptr<App> owned_;
  std::atomic<App*> app_{nullptr};
};

// The program: the keyboard repair mode or the ordinary interface. An internal failure that
// reaches it becomes a crash report shown in a fatal box. Always 0.
int runProgram(win::InterfaceDesktop& desktop, UiOptions options);

}  // namespace vrel::ui
