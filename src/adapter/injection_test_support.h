// Test helpers that read back what the adapter injected on a simulated desktop, and make a
// later SendInput call fail.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <vector>

#include "adapter/tags.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::adapter {

// One injected record, without the fields that are always the same (time 0, the tag).
struct Sent {
  win::DWORD type = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  uint32_t data = 0;
  uint32_t flags = 0;
  uint16_t vk = 0;
  uint16_t scan = 0;
  bool operator==(const Sent&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Sent& s) {
    if (s.type == win::INPUT_MOUSE) {
      return os << "mouse{dx " << s.dx << ", dy " << s.dy << ", data " << int32_t(s.data) << ", flags " << s.flags
                << "}";
    }
    return os << "key{vk " << s.vk << ", scan 0x" << std::hex << s.scan << std::dec << ", flags " << s.flags << "}";
  }
};

inline Sent mouseSent(int32_t dx, int32_t dy, uint32_t data, uint32_t flags) {
  return {win::INPUT_MOUSE, dx, dy, data, flags, 0, 0};
}
inline Sent keySent(uint16_t vk, uint16_t scan, uint32_t flags) { return {win::INPUT_KEYBOARD, 0, 0, 0, flags, vk, scan}; }

// What was injected since the last call, each record checked for its tag and time 0.
inline std::vector<Sent> takeSent(win::Desktop& desktop) {
  std::vector<Sent> out;
  for (const win::InjectedRecord& r : desktop.driver().injected()) {
    if (r.input.type == win::INPUT_MOUSE) {
      const auto& mi = r.input.mi;
      EXPECT_EQ(mi.dwExtraInfo, vrelMouseExtraInfo);
      EXPECT_EQ(mi.time, 0u);
      out.push_back(mouseSent(mi.dx, mi.dy, mi.mouseData, mi.dwFlags));
    } else {
      const auto& ki = r.input.ki;
      EXPECT_EQ(ki.dwExtraInfo, vrelKeyboardExtraInfo);
      EXPECT_EQ(ki.time, 0u);
      out.push_back(keySent(ki.wVk, ki.wScan, ki.dwFlags));
    }
  }
  desktop.driver().clearInjected();
  return out;
}

// After `successes` more records have been injected, the next `failures` SendInput calls
// fail with "Access is denied.".
inline void failSendInputAfter(win::Desktop& desktop, int successes, int failures) {
  if (successes == 0) {
    desktop.failCall("SendInput", win::ERROR_ACCESS_DENIED, failures);
    return;
  }
  auto left = std::make_shared<std::atomic<int>>(successes);
  desktop.driver().onInjected([&desktop, left, failures](const win::InjectedRecord&) {
    if (left->fetch_sub(1) == 1) desktop.failCall("SendInput", win::ERROR_ACCESS_DENIED, failures);
  });
}

}  // namespace vrel::adapter
