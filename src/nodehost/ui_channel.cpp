#include "nodehost/ui_channel.h"

namespace vrel::nodehost {

engine::Event errorEvent(std::string_view message) {
  return engine::Event{{"event", engine::ev::text("error")}, {"message", engine::ev::text(message)}};
}

void handleAndReport(const std::function<Result<void>(const engine::Command&)>& handle,
                     const engine::EmitFunc& emit, const engine::Command& command) {
  if (auto handled = handle(command); !handled) emit(errorEvent(handled.error().text()));
}

bool skipsQueue(std::string_view command) {
  return command == "drag_target_started" || command == "drag_target_ready" || command == "drag_target_ended";
}

std::optional<Error> readUICommands(const Context& stop, LineReader& lines, CommandQueue& commands,
                                    const CommandHandler& handle, const engine::EmitFunc& emit) {
  for (;;) {
    auto line = lines.next();
    if (!line) {
      if (line.error().is(kEndOfStream)) return std::nullopt;
      return line.error();
    }
    auto command = engine::decodeCommand(*line);
    if (!command) {
      emit(errorEvent(kInvalidCommand));
      continue;
    }
    if (skipsQueue(command->Command)) {
      handle(*command);
      continue;
    }
    const bool last = command->Command == "shutdown";
    if (!commands.send(stop, std::move(*command))) return std::nullopt;
    if (last) return std::nullopt;
  }
}

std::optional<Result<void>> dispatchUICommands(const Context& stop, CommandQueue& commands,
                                               Channel<Result<void>>& engineDone, const CommandHandler& handle) {
  for (;;) {
    // The stop and the engine's end come first, so a stream of commands cannot hold them off.
    switch (waitFirst({&stop, &engineDone, &commands})) {
      case 0:
        return std::nullopt;
      case 1:
        if (auto result = engineDone.tryReceive()) return std::move(*result);
        return std::nullopt;
      default:
        if (auto command = commands.tryReceive()) {
          handle(*command);
          continue;
        }
        return std::nullopt;  // closed and drained
    }
  }
}

}  // namespace vrel::nodehost
