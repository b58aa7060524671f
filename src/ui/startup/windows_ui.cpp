#include "ui/startup/windows_ui.h"

#include <algorithm>

#include "base/crash_facts.h"
#include "installlayout/install_root.h"
#include "ui/settings/settings_keys.h"
#include "ui/sharing/sharing_controls.h"
#include "ui/feature/feature_hud.h"
#include "ui/startup/arguments.h"
#include "ui/startup/start_at_login.h"
#include "ui/update/update_runs.h"
#include "ui/window/boxes.h"
#include "ui/window/console.h"
#include "ui/window/main_window.h"
#include "ui/window/pages.h"
#include "ui/layout/work_area.h"
#include "ui/nativedrag/native_drag.h"
#include "ui/presentation/desktop_presentation.h"
#include "ui/repair/native_repair_mode.h"
#include "ui/screenlayout/screen_layout.h"
#include "ui/window/tray.h"
#include "win/constants.h"
#include "win/gdi/gdi.h"
#include "win/window_constants.h"

namespace vrel::ui {

win::RECT firstWindowRect(const win::RECT& work, win::UINT dpi) {
  const int workWidth = work.right - work.left;
  const int workHeight = work.bottom - work.top;
  const int width = std::min(dpiPixels(1440, dpi), workWidth - 24);
  const int height = std::min(dpiPixels(960, dpi), workHeight - 24);
  const int left = work.left + (workWidth - width) / 2;
  const int top = work.top + (workHeight - height) / 2;
  return win::RECT{left, top, left + width, top + height};
}

WindowsUi::WindowsUi(win::InterfaceDesktop& desktop, UiOptions options) : desktop_(desktop), options_(std::move(options)) {}

WindowsUi::~WindowsUi() {
  // The channel's tasks may still queue lines for the record until the channel is gone.
  if (owned_) {
    owned_->stopUpdateRuns();
    owned_->node.reset();
  }
  cleanupBrandResources(desktop_, brand_);
}

bool WindowsUi::registerClasses(win::HINSTANCE instance) {
  struct Registration {
    const char16_t* name;
    win::WNDPROC proc;
    const char* failure;
    bool branded;  // carries the brand icons
    win::UINT style;
  };
  const Registration classes[] = {
      {kMainWindowClass,
       [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
         App* app = app_.load();
         return app != nullptr ? mainWindowProc(*app, h, m, w, l) : desktop_.defWindowProc(h, m, w, l);
       },
       kMsgMainClass, true, 0},
      {kSettingsWindowClass,
       [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
         App* app = app_.load();
         return app != nullptr ? settingsWindowProc(*app, h, m, w, l) : desktop_.defWindowProc(h, m, w, l);
       },
       kMsgSettingsClass, true, 0},
      // The layout editor commits on a double click.
      {kScreenLayoutClass,
       [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
         App* app = app_.load();
         return app != nullptr ? screenLayoutProc(*app, h, m, w, l) : desktop_.defWindowProc(h, m, w, l);
       },
       kMsgScreenLayoutClass, false, win::CS_DBLCLKS},
      {kFeatureWindowClass,
       [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
         App* app = app_.load();
         return app != nullptr ? featureWindowProc(*app, h, m, w, l) : desktop_.defWindowProc(h, m, w, l);
       },
       kMsgFeatureClasses, true, 0},
  };
  const win::HCURSOR arrow = desktop_.gdi().loadCursor(win::HINSTANCE{}, win::IDC_ARROW).value_or(win::HCURSOR{});
  for (const Registration& c : classes) {
    win::WNDCLASSEXW wc;
    wc.cbSize = win::kWndClassExWSize;
    wc.style = c.style;
    wc.lpfnWndProc = c.proc;
    wc.hInstance = instance;
    wc.hCursor = arrow;
    wc.hbrBackground = brand_.brandBrush;
    if (c.branded) {
      wc.hIcon = brand_.brandIcon;
      wc.hIconSm = brand_.brandSmallIcon;
    }
    wc.lpszClassName = c.name;
    if (auto registered = desktop_.registerClassEx(wc); !registered) {
      fatalBox(desktop_, c.failure, registered.error());
      return false;
    }
  }
  return true;
}

bool WindowsUi::start(bool background) {
  setApplicationIdentity(desktop_);
  const auto executable = options_.node.executablePath();
  brand_ = initBrandResources(desktop_, executable ? installlayout::InstallRootFromExecutable(*executable) : "");
  (void)desktop_.setProcessDpiAwarenessContext(win::DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const win::HINSTANCE instance = desktop_.getModuleHandle().value_or(win::HINSTANCE{});
  if (!registerClasses(instance)) {
    cleanupBrandResources(desktop_, brand_);
    return false;
  }

  owned_ = std::make_unique<App>(desktop_, *options_.node.clock);
  App& app = *owned_;
  app.brand = &brand_;
  app.registry = options_.registry != nullptr ? options_.registry : &win::processRegistry();
  app.programSettings = &options_.node;
  app.readyMarkerPath = options_.readyMarker;
  app.log.initPersistentLogging(logBaseFolder());
  app_.store(&app);

  const WorkArea area = mainWorkArea(desktop_, win::kNoWindow);
  app.dpi = area.dpi;
  const win::RECT r = firstWindowRect(area.rect, area.dpi);
  win::DWORD style = win::WS_OVERLAPPEDWINDOW | win::WS_CLIPCHILDREN;
  if (!background) style |= win::WS_VISIBLE;
  auto created = desktop_.createWindowEx(0, kMainWindowClass, mainWindowTitle(), style, r.left, r.top,
                                         r.right - r.left, r.bottom - r.top, win::kNoWindow, instance);
  if (!created) {
    fatalBox(desktop_, kMsgMainWindow, created.error());
    cleanupBrandResources(desktop_, brand_);
    return false;
  }
  app.hwnd = *created;
  initNativeDrag(app);
  watchQuietForFeatureHUDs(app);
  attachConsole(app);
  initDesktopPresentation(app);
  if (!background) (void)desktop_.showWindow(app.hwnd, win::SW_SHOW);
  (void)desktop_.updateWindow(app.hwnd);
  addTray(app);
  updateSharingHotkeyRegistration(app);
  app.log.appendLog(kLevelInfo, kMsgPersistentLog + app.log.logPath());

  loadPreviousUpdateInstallLog(app);
  removeUpdateLeftovers();

  app.node = std::make_unique<uinode::NodeChannel>(options_.node, app);
  app.node->launchNode();
  checkUpdates(app, false);
  return true;
}

void WindowsUi::runMessageLoop() {
  win::MSG msg;
  for (;;) {
    auto got = desktop_.getMessage(msg, win::kNoWindow, 0, 0);
    if (!got || !*got) break;
    dispatch(msg);
  }
  cleanupBrandResources(desktop_, brand_);
}

void WindowsUi::dispatch(const win::MSG& msg) {
  App* app = app_.load();
  if (app != nullptr && app->settings && handleSettingsKeyMessage(*app, *app->settings, msg)) return;
  desktop_.translateMessage(msg);
  desktop_.dispatchMessage(msg);
}

int runProgram(win::InterfaceDesktop& desktop, UiOptions options) {
  try {
    // Nothing of the ordinary start-up runs in this mode.
    const NativeRepairSystem repair{.mutexes = options.mutexes != nullptr ? *options.mutexes : win::processNamedEvents(),
                                    .registry = options.registry != nullptr ? *options.registry : win::processRegistry()};
    if (handleNativeRepairMode(desktop, repair, options.args)) return 0;
    const UiArguments args = parseArguments(options.args);
    WindowsUi ui(desktop, std::move(options));
    if (ui.start(args.background)) ui.runMessageLoop();
  } catch (...) {
    const std::string report = writeStandaloneCrashReport(kMainComponent, failureText(std::current_exception()));
    fatalBox(desktop, kMsgInternalFailure + report);
  }
  return 0;
}

}  // namespace vrel::ui
