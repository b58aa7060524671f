#include "ui/update/update_client_run.h"

#include <array>

#include "base/process.h"
#include "uinode/node_channel.h"

namespace vrel::ui {

ClientRun runUpdateClient(const Context& ctx, const std::string& updater, const std::vector<std::string>& args) {
  auto started = Process::start(
      {.program = updater, .args = args, .output = Stdio::kPipe, .errors = Stdio::kOutput, .newSession = true});
  if (!started) return {.runError = started.error().text()};
  Process& client = *started;
  PipeReader* output = client.output();
  ClientRun run;
  {
    CancelCallback stop = ctx.onDone([output] { output->close(); });
    std::array<char, 4096> buffer;
    for (;;) {
      auto got = output->read(buffer);
      if (!got) {
        if (!got.error().is(kEndOfStream)) run.runError = got.error().text();
        break;
      }
      run.output.append(buffer.data(), *got);
      if (run.output.size() > kMaxClientOutputBytes) {
        run.runError = "update client output too large";
        break;
      }
    }
  }
  if (!run.runError.empty()) {
    (void)client.kill();
    (void)client.wait();
    return run;
  }
  auto status = client.wait(ctx);
  if (!status) {
    (void)client.kill();
    run.runError = status.error().text();
  } else if (!status->success()) {
    run.runError = status->text();
  }
  return run;
}

std::string updateResultLine(const ClientRun& run, std::vector<std::pair<std::string, json::Value>> added) {
  uinode::Command line;
  if (auto parsed = json::parse(run.output, json::Mode{.duplicates = json::Duplicates::kLastWins});
      parsed && parsed->asObject() != nullptr) {
    for (const json::Member& m : *parsed->asObject()) line[m.key] = m.value;
  } else {
    line["ok"] = json::Value::boolean(false);
  }
  for (auto& [key, value] : added) line[key] = std::move(value);
  if (!run.runError.empty()) line["run_error"] = json::Value::string(run.runError);
  return uinode::mustJSON(line);
}

}  // namespace vrel::ui
