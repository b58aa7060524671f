// Turns logical keys into the controlled computer's physical keys or texts, through
// that computer's device keyboard profile.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "keymap/device_profile.h"
#include "keymap/output.h"

namespace vrel::keymap {

class DeviceMapper {
 public:
  explicit DeviceMapper(std::string target);

  // Feeds one logical press, auto-repeat or release; `profile` is the controlled
  // computer's. A text output carries the physical usage of its key.
  std::vector<Output> Handle(uint16_t logical, bool down, bool repeat, const DeviceProfile& profile);
  // Forgets everything without output, at the end of an input cycle.
  void Reset();

 private:
  struct deviceHeld {
    uint16_t usage = 0;  // the physical usage on the controlled computer
    std::string text;  // typed instead of pressing the key, when set
  };

  deviceHeld choose(uint16_t logical, const DeviceProfile& profile) const;
  UsageSet desired() const;

  std::string target;
  std::map<uint16_t, deviceHeld> held;  // by logical usage, modifiers included
  UsageSet injected;
};

}  // namespace vrel::keymap
