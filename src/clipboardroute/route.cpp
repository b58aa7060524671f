#include "clipboardroute/route.h"

#include <fmt/core.h>

#include <utility>

#include "base/utf16.h"
#include "win/constants.h"

namespace vrel::clipboardroute {

std::u16string eventName(uint32_t processId) {
  return utf16::fromUtf8(fmt::format("Local\\VrelDariro.KeyboardRemote.{}", processId));
}

Flag::Flag(Flag&& other) noexcept
    : events_(std::exchange(other.events_, nullptr)), handle_(std::exchange(other.handle_, win::HANDLE{})) {}

Flag& Flag::operator=(Flag&& other) noexcept {
  if (this != &other) {
    Close();
    events_ = std::exchange(other.events_, nullptr);
    handle_ = std::exchange(other.handle_, win::HANDLE{});
  }
  return *this;
}

Flag::~Flag() { Close(); }

void Flag::Set(bool remote) {
  if (!*this) return;
  (void)(remote ? events_->setEvent(handle_) : events_->resetEvent(handle_));
}

bool Flag::Local() {
  if (!*this) return false;
  auto state = events_->waitForSingleObject(handle_, 0);
  return state && *state == win::WAIT_TIMEOUT;
}

void Flag::Close() {
  if (!*this) return;
  (void)events_->closeHandle(std::exchange(handle_, win::HANDLE{}));
}

Result<Flag> Create(win::NamedEvents& events, uint32_t processId) {
  auto handle = TRY(events.createEvent(true, false, eventName(processId)));
  return Flag(events, handle);
}

Result<Flag> Open(win::NamedEvents& events, uint32_t parentProcessId) {
  auto handle = TRY(events.openEvent(win::SYNCHRONIZE, false, eventName(parentProcessId)));
  return Flag(events, handle);
}

}  // namespace vrel::clipboardroute
