// The clipboard agent: the one process that touches the clipboard for its node. It serves the
// node's requests read from its standard input, one at a time on its main thread, watches the
// clipboard's sequence number and reports what other programs copy, and ends with its input,
// on "quit" or when its parent is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/io.h"
#include "base/pipe.h"
#include "win/program_desktop.h"
#include "win/kernel_objects.h"

namespace vrel::clipboardagent {

inline constexpr int kExitOk = 0;
inline constexpr int kExitStartFailed = 2;

inline constexpr size_t kRequestQueuePlaces = 8;
inline constexpr Duration kPollInterval = 100ms;
inline constexpr Duration kParentCheckInterval = 500ms;
inline constexpr Duration kPumpInterval = 20ms;
inline constexpr int kPumpMessages = 32;
// Polls that content which fails to read while the clipboard is free is tried (a program's
// delayed rendering may fail for a moment) before it counts as handled.
inline constexpr int kUnreadablePolls = 10;

inline constexpr std::string_view kExportFolderPrefix = "vrel-clipboard-";
// In each export folder: the process id of the agent that owns it.
inline constexpr std::string_view kOwnerFileName = "agent.pid";
// How long a folder without a valid owner file counts as one an agent is starting in.
inline constexpr std::chrono::seconds kOwnerlessGrace{60};
inline constexpr std::u16string_view kWindowTitle = u"VrelClipboardAgent";

// Reply reasons and log messages.
inline constexpr std::string_view kUnknownCommand = "Commande clipboard inconnue";
inline constexpr std::string_view kInvalidText = "Texte clipboard invalide";
inline constexpr std::string_view kSequenceChanged = "Le presse-papiers local a changé pendant le transfert";
inline constexpr std::string_view kHistoricalImageTooLarge = "Image historique trop grande";
inline constexpr std::string_view kHistoricalImageInvalid = "Image historique invalide";
inline constexpr std::string_view kReadDeferred = "Lecture presse-papiers différée";
inline constexpr std::string_view kTextIgnored = "Texte presse-papiers ignoré (>4 Mio)";
inline constexpr std::string_view kCannotRegisterMarker = "Impossible d'enregistrer le format privé du presse-papiers";
inline constexpr std::string_view kCannotRegisterPng = "cannot register PNG clipboard format";
inline constexpr std::string_view kCannotRegisterFileAlternative = "cannot register clipboard file alternative";
inline constexpr std::u16string_view kFileAlternativeFormatName = u"Vrel.Clipboard.FileAlternative.v1";
inline constexpr std::string_view kLocalImageFileUnavailable = "Collage local en fichier image indisponible : ";

struct AgentOptions {
  // The node that started the agent; below 2 the agent never ends by the parent check.
  int64_t parentPid = 0;
  // The parent process id as the system reports it now.
  std::function<int64_t()> currentParent;
  const Clock* clock = &systemClock();
  // Where the export folder is made; empty: the system's temporary folder.
  std::string temporaryFolder;
  // Where the node's keyboard-route event is found; none: this process's named events.
  win::NamedEvents* namedEvents = nullptr;
};

// The node's process id from the command line: the argument after "--parent-pid" (the
// program's name included in the search); 0 without it or when it is not a decimal number.
int64_t parentPidFromArguments(std::span<const std::string> argsWithProgram);

// Removes the export folders in `parent` (empty: the system's temporary folder) that belong to
// this user and whose owner is no longer running, or that name no owner after the grace time:
// what an agent that was killed left behind, copied text included.
void removeStaleExportFolders(const std::string& parent);

// Runs the agent on the calling thread, which stays its main thread, until it ends; returns
// the exit code. The input is closed at the end.
int runAgent(win::ProgramDesktop& desktop, PipeReader& input, Writer& output, const AgentOptions& options);

}  // namespace vrel::clipboardagent
