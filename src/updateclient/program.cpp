#include "updateclient/program.h"

#include <variant>

#include "base/context.h"
#include "updateclient/apply.h"
#include "updateclient/command_line.h"
#include "updateclient/result.h"
#include "updatefeed/feed.h"

namespace vrel::updateclient {
namespace {

Result<std::string> check(const CheckCommand& command, const ProgramConfig& config) {
  if (command.currentVersion.empty()) return Error(kErrCheckFlags);
  updatefeed::HttpsTransport transport(config.https);
  const updatefeed::Feed feed(config.settings, transport, {.clock = config.clock});
  CancelSource checking(Context::background(*config.clock), Deadline::after(*config.clock, kCheckDeadline));
  return checkResultLine(
      TRY(feed.Check(checking.context(), command.dataDir, command.currentVersion, command.platform)));
}

Result<std::string> download(const DownloadCommand& command, const ProgramConfig& config) {
  if (command.manifestURL.empty() || command.destination.empty()) return Error(kErrDownloadFlags);
  updatefeed::HttpsTransport transport(config.https);
  const updatefeed::Feed feed(config.settings, transport, {.clock = config.clock});
  CancelSource downloading(Context::background(*config.clock), Deadline::after(*config.clock, kDownloadDeadline));
  const updatefeed::Artifact artifact =
      TRY(feed.Download(downloading.context(), command.manifestURL, command.platform, command.destination));
  return downloadResultLine(artifact, command.destination);
}

Result<std::string> runVerb(const Command& command, const ProgramConfig& config) {
  if (const auto* c = std::get_if<CheckCommand>(&command)) return check(*c, config);
  if (const auto* d = std::get_if<DownloadCommand>(&command)) return download(*d, config);
  return applyResultLine(TRY(apply(std::get<ApplyCommand>(command), config)));
}

}  // namespace

Outcome runCommand(const std::vector<std::string>& args, const ProgramConfig& config) {
  auto command = parseCommandLine(args);
  if (!command) {
    return Outcome{.line = errorResultLine(command.error()),
                   .usage = command.error().is(kFlagError) ? usageText(args.front()) : "",
                   .exitCode = 1};
  }
  auto line = runVerb(*command, config);
  if (!line) return Outcome{.line = errorResultLine(line.error()), .exitCode = 1};
  return Outcome{.line = std::move(*line), .exitCode = 0};
}

int run(const std::vector<std::string>& args, const ProgramConfig& config) {
  const Outcome outcome = runCommand(args, config);
  if (!outcome.usage.empty()) writeUsage(outcome.usage);
  writeJSON(outcome.line);
  return outcome.exitCode;
}

}  // namespace vrel::updateclient
