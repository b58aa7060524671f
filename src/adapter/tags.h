// The extra-information values that mark input this node injects, so that its own hooks let
// it pass: the big-endian bytes of "VRELKEYB" (keyboard) and "VRELVESK" (mouse).
#pragma once

#include <cstdint>

namespace vrel::adapter {

inline constexpr uint64_t vrelKeyboardExtraInfo = 0x5652454C4B455942;
inline constexpr uint64_t vrelMouseExtraInfo = 0x5652454C5645534B;
// Raw Input keeps only the low 32 bits of a keyboard event's extra information ("KEYB").
inline constexpr uint32_t vrelKeyboardRawExtraInfo = static_cast<uint32_t>(vrelKeyboardExtraInfo);

}  // namespace vrel::adapter
