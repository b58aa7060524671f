// The byte maximum and pacing rate of the node's bulk transfers: what the environment and the
// transfer limit setting give at the start, and the live rate the pacer asks for after every
// block, which leaves room for live input and shares the rate among running transfers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "clipboardproto/bulk_options.h"

namespace vrel::clipboardproto {

inline constexpr char kMaxBytesVariable[] = "VREL_CLIPBOARD_MAX_BYTES";
inline constexpr char kBytesPerSecondVariable[] = "VREL_CLIPBOARD_BYTES_PER_SECOND";
inline constexpr std::int64_t kMaxBytesCeiling = std::int64_t{1} << 40;
inline constexpr std::int64_t kMinBytesPerSecond = 65536;
// Input this recent slows transfers to six sevenths of their rate.
inline constexpr Duration kLiveInputWindow = 750ms;

// A base-10 signed 64-bit integer from `minimum` to `maximum`, else `fallback`; no value
// gives `fallback` too.
std::int64_t boundedSetting(std::optional<std::string_view> text, std::int64_t minimum, std::int64_t maximum,
                            std::int64_t fallback);

// MaxBytes and BytesPerSecond as this process's environment sets them, else the defaults;
// no callbacks.
BulkOptions clipboardOptions();

// A "transfer_limit_mib" setting above 0 as bytes per second, else `fallback`.
std::int64_t limitBytesPerSecond(std::int64_t limitMib, std::int64_t fallback);

// What the live rate depends on, read afresh at every block.
struct RateState {
  std::int64_t limitMib = 0;         // "transfer_limit_mib" now
  Duration sinceInteractiveInput{};  // since the last pointer or key input sent or injected for a peer
  std::int32_t activeTransfers = 0;  // bulk transfers running, both directions, every bulk channel
};

// The rate for the next block: the limit setting, else `environmentRate` (clipboardOptions'
// BytesPerSecond when the options were made); × 6 / 7 within kLiveInputWindow of input;
// divided by the number of transfers when two or more run.
std::int64_t liveRate(std::int64_t environmentRate, const RateState& state);

}  // namespace vrel::clipboardproto
