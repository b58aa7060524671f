// The rename prompt: while it is on, a paste of the agent's generated file into a file view
// of the shell (Ctrl+V, Shift+Insert) is held back by a low-level keyboard hook, the person
// names the file in a dialog, and the agent pastes a copy under that name itself.
//
// Three threads take part. The hook thread runs the hook and the switch; it alone touches the
// hook and the swallowed key. The dialog task waits for the paste keys to be released, asks the
// name and blocks in the modal dialog. The agent's main thread takes the hook's requests and
// the dialog's results through two one-place queues and makes every clipboard change
// (agent_prompt.cpp).
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/channel.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/task.h"
#include "clipboardagent/text_projection.h"
#include "clipboardroute/route.h"
#include "filenaming/name_dialog.h"
#include "win/program_desktop.h"
#include "win/kernel_objects.h"

namespace vrel::clipboardagent {

// Tells the hook thread to take a switch request.
inline constexpr win::UINT kPromptConfigureMessage = 0x80D4;  // WM_APP + 0xD4
// The extra information of the keys the agent injects, which its hook lets pass.
inline constexpr win::ULONG_PTR kPromptInjectedTag = 0x56524550;
inline constexpr uint8_t kVkV = 0x56;
inline constexpr size_t kPromptConfigurationPlaces = 8;
inline constexpr Duration kPromptReplyLimit = 2s;
inline constexpr Duration kKeyReleaseLimit = 2s;
inline constexpr Duration kKeyReleasePoll = 10ms;
inline constexpr size_t kPreviewBytes = 4096;

inline constexpr std::string_view kRenameWarning = "Renommage : ";
inline constexpr std::string_view kErrPromptNoReply = "configuration du renommage sans réponse";
inline constexpr std::string_view kErrKeyboardStateUnavailable = "état du clavier indisponible";
inline constexpr std::string_view kErrReleaseKeys = "relâche les touches puis relance le collage";
inline constexpr std::string_view kErrKeyboardRemote = "le clavier contrôle un autre ordinateur";
inline constexpr std::string_view kErrCopyChanged = "la copie a changé";
inline constexpr std::string_view kErrNotGenerated = "copie non générée";
inline constexpr std::string_view kErrInvalidPath = "chemin invalide";
inline constexpr std::string_view kErrNotThisAgents = "copie non générée par cet agent";
inline constexpr std::string_view kErrChangedDuringRename = "copie modifiée pendant le renommage";
inline constexpr std::string_view kErrExtensionChanged = "extension modifiée";
inline constexpr std::string_view kErrNameInvalid = "nom invalide";
inline constexpr std::string_view kErrNotAFile = "fichier non valide";
inline constexpr std::string_view kErrFileTooLarge = "fichier trop grand";
inline constexpr std::string_view kErrTargetMoved = "destination modifiée ; fichier prêt, relance le collage";
inline constexpr std::string_view kErrPasteNotSent = "collage non envoyé : ";

// The outcome of one prompt: the paste it held back, the generated file, and the accepted
// name (empty when cancelled or abandoned) or the error.
struct PasteChoice {
  PasteTarget target;
  std::string path;
  std::string name;
  std::optional<Error> err;
};

class FilePrompt {
 public:
  struct Options {
    win::ProgramDesktop* desktop = nullptr;
    win::NamedEvents* events = nullptr;
    int64_t parentPid = 0;  // whose keyboard-route event tells whether the keyboard is local
    win::UINT fileAlternativeFormat = 0;
    const Clock* clock = nullptr;
  };
  explicit FilePrompt(const Options& options);
  // Closes an open dialog and ends the hook thread and the dialog task.
  ~FilePrompt();
  FilePrompt(const FilePrompt&) = delete;
  FilePrompt& operator=(const FilePrompt&) = delete;

  // Switches the prompt on or off through the hook thread (started at the first use) and waits
  // up to 2 s for its answer.
  Result<void> configure(bool enabled);
  bool started() const { return hookThread_.joinable(); }

  // The paste the hook held back, for the main thread.
  Channel<PasteTarget>& requests() { return requests_; }
  // The dialog task's outcome, for the main thread.
  Channel<PasteChoice>& results() { return results_; }
  // The dialog task for one held-back paste of the generated file at `path`.
  void startDialog(const PasteTarget& target, std::string path);

  bool enabled() const { return enabled_.load(); }
  // The prompt is settled; only the main thread clears it.
  void settled() { busy_.store(false); }
  // The keyboard-route event is open and says that the keys stay on this computer.
  bool keyboardLocal() const;
  // The name dialog while it is open, none otherwise.
  win::HWND dialog() const { return dialog_.open(); }
  // Bit 15 of the key's asynchronous state.
  bool keyDown(uint8_t vk) const;

 private:
  struct Configuration {
    bool enabled = false;
    std::shared_ptr<Channel<std::optional<Error>>> done;
    // Set by whoever comes first: the hook thread taking the switch, or its sender withdrawing
    // it, so that a switch reported as failed is never applied after all.
    std::shared_ptr<std::atomic<bool>> claimed;
  };
  void hookLoop(std::promise<void>& ready);
  std::optional<Error> apply(bool enabled);
  win::LRESULT keyboard(int code, win::WPARAM wParam, win::LPARAM lParam);
  // Whether this key event starts a prompt; the cheap tests come first.
  bool intercepts(win::WPARAM message, const win::KBDLLHOOKSTRUCT& key);
  PasteChoice askName(const PasteTarget& target, std::string path);

  win::ProgramDesktop& desktop_;
  win::NamedEvents& events_;
  const int64_t parentPid_;
  const win::UINT fileAlternativeFormat_;
  const Clock& clock_;

  std::atomic<bool> enabled_{false};
  std::atomic<bool> busy_{false};
  filenaming::NameDialog dialog_{desktop_, enabled_};

  // Opened once by the hook thread; read by every thread once `routeOpen_` is set.
  mutable clipboardroute::Flag route_;
  std::atomic<bool> routeOpen_{false};

  // Hook thread only.
  uint8_t key_ = 0;  // the swallowed paste key until its release
  std::optional<win::HHOOK> hook_;

  std::thread hookThread_;
  std::atomic<win::DWORD> hookThreadId_{0};
  Channel<Configuration> configurations_{kPromptConfigurationPlaces};
  Channel<PasteTarget> requests_{1};
  Channel<PasteChoice> results_{1};
  CancelSource stop_;
  TaskLauncher dialogs_;
};

}  // namespace vrel::clipboardagent
