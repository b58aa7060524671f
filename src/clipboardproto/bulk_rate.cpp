#include "clipboardproto/bulk_rate.h"

#include <charconv>
#include <cstdlib>

namespace vrel::clipboardproto {

namespace {

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

std::int64_t boundedSetting(std::optional<std::string_view> text, std::int64_t minimum, std::int64_t maximum,
                            std::int64_t fallback) {
  if (!text) return fallback;
  std::string_view digits = *text;
  if (digits.starts_with('+')) {  // from_chars takes "-" but not "+"
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return fallback;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  if (ec != std::errc() || end != digits.data() + digits.size()) return fallback;
  return value >= minimum && value <= maximum ? value : fallback;
}

BulkOptions clipboardOptions() {
  return BulkOptions{
      .MaxBytes = boundedSetting(environment(kMaxBytesVariable), 1, kMaxBytesCeiling, DefaultMaxBytes),
      .BytesPerSecond = boundedSetting(environment(kBytesPerSecondVariable), kMinBytesPerSecond, DefaultBytesPerSecond,
                                       DefaultBytesPerSecond),
  };
}

std::int64_t limitBytesPerSecond(std::int64_t limitMib, std::int64_t fallback) {
  return limitMib > 0 ? limitMib << 20 : fallback;
}

std::int64_t liveRate(std::int64_t environmentRate, const RateState& state) {
  std::int64_t rate = limitBytesPerSecond(state.limitMib, environmentRate);
  if (state.sinceInteractiveInput < kLiveInputWindow) rate = rate * 6 / 7;
  if (state.activeTransfers >= 2) rate /= state.activeTransfers;
  return rate;
}

}  // namespace vrel::clipboardproto
