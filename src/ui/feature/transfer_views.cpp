#include "ui/feature/transfer_views.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ui/events/event_values.h"

namespace vrel::ui {
namespace {

constexpr std::string_view kActiveStatuses[] = {"preparing", "transferring", "confirmation_required"};
constexpr std::string_view kFinalStatuses[] = {"completed", "cancelled", "failed"};

bool known(std::string_view status) {
  return std::ranges::find(kActiveStatuses, status) != std::end(kActiveStatuses) ||
         std::ranges::find(kFinalStatuses, status) != std::end(kFinalStatuses);
}

}  // namespace

bool ClipboardTransferView::active() const {
  return std::ranges::find(kActiveStatuses, status) != std::end(kActiveStatuses);
}

int64_t featureNumber(const json::Value* value) {
  if (value == nullptr) return 0;
  // An integer literal is read whole, so counts beyond 2^53 keep their last digits.
  const std::string& literal = value->numberLiteral();
  int64_t whole = 0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), whole);
  if (!literal.empty() && ec == std::errc{} && end == literal.data() + literal.size()) return std::max<int64_t>(whole, 0);
  const std::optional<double> number = value->asNumber();
  if (!number || !std::isfinite(*number) || *number < 0 || *number >= 9223372036854775808.0) return 0;
  return static_cast<int64_t>(*number);
}

std::string featureByteSize(int64_t bytes) {
  if (bytes > 999'999'999) return fmt::format("{:.2f} Go", static_cast<double>(bytes) / 1e9);
  if (bytes > 999'999) return fmt::format("{:.1f} Mo", static_cast<double>(bytes) / 1e6);
  if (bytes < 1000) return fmt::format("{} octets", std::max<int64_t>(bytes, 0));
  return fmt::format("{:.1f} ko", static_cast<double>(bytes) / 1000);
}

bool ClipboardTransferViews::update(const json::Value& event) {
  const std::string id = textOf(event, "id");
  const std::string status = textOf(event, "status");
  if (id.empty() || !known(status)) return false;
  auto previous = values.find(id);
  if (previous != values.end() && !previous->second.active()) return false;

  ClipboardTransferView view;
  view.id = id;
  view.direction = textOf(event, "direction");
  view.status = status;
  view.message = textOf(event, "message");
  view.done = featureNumber(event.find("bytes_done"));
  view.total = featureNumber(event.find("bytes_total"));
  view.items = static_cast<int>(std::min<int64_t>(featureNumber(event.find("items")), std::numeric_limits<int>::max()));
  view.speed = featureNumber(event.find("bytes_per_second"));
  view.remaining = featureNumber(event.find("seconds_remaining"));
  view.sequence = ++sequence;
  if (previous != values.end()) view.cancelRequested = previous->second.cancelRequested;
  if (view.total > 0 && view.total < view.done) view.done = view.total;
  values[id] = std::move(view);

  if (values.size() > kLimit) {
    auto oldest = values.end();
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (!it->second.active() && (oldest == values.end() || it->second.sequence < oldest->second.sequence)) oldest = it;
    }
    if (oldest != values.end()) values.erase(oldest);
  }
  return true;
}

std::pair<ClipboardTransferView, int> ClipboardTransferViews::selected() const {
  const ClipboardTransferView* best = nullptr;
  int active = 0;
  for (const auto& [id, view] : values) {
    active += view.active();
    if (best == nullptr || (view.active() != best->active() ? view.active() : view.sequence > best->sequence)) {
      best = &view;
    }
  }
  return {best != nullptr ? *best : ClipboardTransferView{}, active};
}

}  // namespace vrel::ui
