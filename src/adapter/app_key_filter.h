// The application key filter: a thread of its own whose low-level keyboard hook blocks or
// replaces keys while a chosen program has the foreground, and whose foreground WinEvent hook
// keeps that choice current. It steps aside while the adapter's epoch is odd (keys go to a
// peer). Every wait on the thread is bounded, so a wedged thread never holds up its caller.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "adapter/platform.h"
#include "appkeys/rule.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/result.h"
#include "win/constants.h"

namespace vrel::adapter {

inline constexpr std::string_view kErrKeyFilterStopped = "le filtre clavier s’est arrêté ; réessaie";
inline constexpr std::string_view kErrKeyFilterEnded = "le filtre clavier s’est arrêté";
// The thread message that hands the filter its new rules.
inline constexpr win::UINT wmAppKeysRefresh = win::WM_APP + 0xB1;
// How long a caller waits for the thread to start, take rules or end.
inline constexpr Duration kAppKeyAckTimeout = std::chrono::seconds(2);

// Changes with every change of the adapter's remote-active flag: odd while keys go to a peer.
// Shared, so that a filter forgotten while wedged never reads a freed adapter.
using AppKeyEpoch = std::shared_ptr<std::atomic<uint64_t>>;

class AppKeyFilter {
 public:
  using Stopped = Channel<std::monostate>;

  // Starts the thread; returns once its hooks are in place, or with the reason they are not.
  static Result<std::unique_ptr<AppKeyFilter>> start(const Platform& platform, AppKeyEpoch epoch,
                                                     std::vector<appkeys::Rule> rules, const Clock& clock);
  AppKeyFilter(const AppKeyFilter&) = delete;
  AppKeyFilter& operator=(const AppKeyFilter&) = delete;
  // Asks a running thread to end without waiting for it.
  ~AppKeyFilter();

  // Hands the rules over and waits until they are in force. A thread that does not answer in
  // time fails with kErrKeyFilterStopped; it is told to end and must be forgotten.
  Result<void> update(std::vector<appkeys::Rule> rules);
  // Asks the thread to end and waits for it; false when it did not end in time.
  bool stop();
  // The thread has ended by itself or been stopped.
  bool ended() const;
  // Closed once the thread has ended.
  std::shared_ptr<Stopped> stopped() const;
  win::DWORD threadId() const;

 private:
  struct Thread;
  AppKeyFilter(std::shared_ptr<Thread> thread, const Clock& clock) : t_(std::move(thread)), clock_(clock) {}

  std::shared_ptr<Thread> t_;  // also held by the thread itself for as long as it runs
  const Clock& clock_;
};

// Whether the replacement tap of `virtualKey` needs KEYEVENTF_EXTENDEDKEY.
bool appKeyExtended(uint16_t virtualKey);

}  // namespace vrel::adapter
