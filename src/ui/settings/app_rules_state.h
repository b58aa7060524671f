// What the "Applications" tab's rule editor holds between messages.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "appkeys/rule.h"
#include "base/clock.h"
#include "win/types.h"

namespace vrel::ui {

struct AppRulesEditor {
  std::vector<appkeys::Rule> rules;  // as the node last reported them
  std::string editing;               // the executable of the rule in the editor; empty for a new one
  bool dirty = false;                // changes not yet saved
  // Key recording: its hook, the keys recorded in order (Windows virtual keys, at most 128)
  // and their replacements (a key without one is blocked).
  bool recording = false;
  win::HHOOK hook{};
  std::vector<uint16_t> keys;
  std::map<uint16_t, uint16_t> replacements;
  // The key whose replacement is being recorded (0 none), and whether it was taken.
  uint16_t replacementSource = 0;
  bool replacementCaptured = false;
  std::vector<std::string> programs;  // of the visible windows, sorted ignoring case
  // A save waits for a snapshot holding `pending` until `deadline`.
  std::vector<appkeys::Rule> pending;
  bool saving = false;
  MonoTime deadline{};
};

}  // namespace vrel::ui
