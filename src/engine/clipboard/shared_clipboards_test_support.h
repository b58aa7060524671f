// Two paired engines, alpha sharing its pointer with beta, each with an in-process clipboard
// worker that the test copies on and reads back.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/clipboard/scripted_clipboard_test_support.h"
#include "engine/core/paired_engines_test_support.h"

namespace vrel::engine::testing {

inline std::function<bool(const Event&)> sessionIs(std::string role, std::string state) {
  return [=](const Event& e) { return nameOf(e) == "session" && textOf(e, "role") == role && textOf(e, "state") == state; };
}

class SharedClipboards : public PairedEngines {
 protected:
  // Both engines with their clipboards, alpha's pointer shared with beta. `configure` changes
  // their settings first.
  void share(const std::function<void(Config&, Config&)>& configure = {}) {
    start([&](Config& a, Config& b) {
      a.testClipboardWorker = [this] { return Result<std::shared_ptr<clipboardadapter::NativeWorker>>(clipA); };
      b.testClipboardWorker = [this] { return Result<std::shared_ptr<clipboardadapter::NativeWorker>>(clipB); };
      // Both on one wall time, as computers that keep their clocks in step: the order of copies
      // made without seeing each other follows it.
      a.testClipboardClock = &clockA;
      b.testClipboardClock = &clockB;
      if (configure) configure(a, b);
    });
    ASSERT_TRUE(alpha->Handle(uiCommand("start", idB, "local", "right")));
    ASSERT_GE(logA.waitFor(sessionIs("source", "connected_local")), 0) << "alpha never connected";
    ASSERT_GE(logB.waitFor(sessionIs("target", "connected_local")), 0) << "beta never connected";
    sharedA = logA.events().size();
    sharedB = logB.events().size();
  }

  std::shared_ptr<ScriptedClipboard> clipA = std::make_shared<ScriptedClipboard>();
  std::shared_ptr<ScriptedClipboard> clipB = std::make_shared<ScriptedClipboard>();
  ManualClock clockA;
  ManualClock clockB;
  size_t sharedA = 0, sharedB = 0;  // the logs' lengths once sharing runs
};

}  // namespace vrel::engine::testing
