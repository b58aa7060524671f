// The user interface's command channel on the node's side: a reader that turns standard-input
// lines into commands and queues them, and a dispatcher that hands them to the engine one at a
// time. The drag-target commands skip the queue so they can run beside a long command.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "base/channel.h"
#include "base/context.h"
#include "base/lines.h"
#include "base/result.h"
#include "engine/commands/command.h"
#include "engine/core/event.h"

namespace vrel::nodehost {

inline constexpr size_t kMaxUICommandBytes = 524288;
inline constexpr size_t kReaderStartBytes = 4096;
inline constexpr size_t kCommandQueuePlaces = 16;
inline constexpr std::string_view kInvalidCommand = "Commande UI invalide";
inline constexpr std::string_view kReadFailurePrefix = "Lecture de la commande UI impossible (limite 512 Ko) : ";

using CommandQueue = Channel<engine::Command>;
// Carries one command out; its failure is the handler's to report.
using CommandHandler = std::function<void(const engine::Command&)>;

engine::Event errorEvent(std::string_view message);

// Hands the command to `handle` and reports its error as an "error" event, as it reads.
void handleAndReport(const std::function<Result<void>(const engine::Command&)>& handle,
                     const engine::EmitFunc& emit, const engine::Command& command);

// "drag_target_started", "drag_target_ready" and "drag_target_ended".
bool skipsQueue(std::string_view command);

// Reads lines until the end of input, a read failure, a queued "shutdown" or the stop, whichever
// comes first. A line that is no command is answered with kInvalidCommand and reading goes on.
// While the queue is full nothing more is read. The read failure, if any, is the result; the
// queue is left open.
std::optional<Error> readUICommands(const Context& stop, LineReader& lines, CommandQueue& commands,
                                    const CommandHandler& handle, const engine::EmitFunc& emit);

// Hands queued commands to `handle` until the queue is closed and empty, the stop, or the
// engine's result. The engine's result when it was taken.
std::optional<Result<void>> dispatchUICommands(const Context& stop, CommandQueue& commands,
                                               Channel<Result<void>>& engineDone, const CommandHandler& handle);

}  // namespace vrel::nodehost
