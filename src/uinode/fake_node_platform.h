// What the node stand-in does differently per system.
#pragma once

#include <string>

namespace vrel::uinode::fake {

// Standard input and output carry bytes as they are, lines ending in "\n" alone.
void rawStandardStreams();
// Leaves a child that writes `text` on standard output 300 ms from now, this process going on;
// false where the system has no such child (Windows, whose stand-in runs scripts without it).
bool writeLate(const std::string& text);

}  // namespace vrel::uinode::fake
