// The engine's start-up settings, filled by the node's entry from its flags.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "engine/core/event.h"
#include "net/address.h"

namespace vrel::win {
class ProgramDesktop;
}
namespace vrel::adapter {
class Mouse;
}
namespace vrel::clipboardadapter {
class NativeWorker;
}
namespace vrel::mouseproto {
struct Message;
}
namespace vrel::net {
class TlsStream;
}

namespace vrel::engine {

inline constexpr std::string_view kVersion = "0.6.37-preview";
inline constexpr int kControlPort = 39482;
inline constexpr std::string_view kDefaultListenAddress = "0.0.0.0:39482";
inline constexpr std::string_view kDefaultFolderName = "Vrel Fernlink";

struct Config {
  std::string DataDirectory;   // blank: kDefaultFolderName under the roaming configuration folder
  std::string DeviceName;      // the preferred display name
  std::string Platform;        // "darwin", "windows" or "linux"; blank: "windows"
  std::string ListenAddress;   // blank: kDefaultListenAddress
  std::string MouseAgent;      // kept, never used
  std::string ClipboardAgent;  // the clipboard agent program; blank: none
  EmitFunc Emit;               // absent: events are dropped

  // Test-only, set by no flag: lets two engines run side by side in one process.
  win::ProgramDesktop* testDesktop = nullptr;  // the simulated computer; null: the process's own
  int testDiscoveryPort = 0;            // UDP port listened on and announced to; 0: the default
  int testAdvertisedPort = 0;           // control port announced; 0: kControlPort
  std::string testDiscoveryBindHost;    // bound instead of every IPv4 address
  std::optional<std::vector<net::IPAddress>> testDiscoveryTargets;  // instead of broadcast
  Duration testDiscoveryInterval{};     // 0: discovery's own
  Duration testCommandBound{};          // one command exchange, on either end; 0: 8 s
  Duration testCommandStall{};          // an asked exchange's reads after the handshake; 0: 5 s
  const Clock* testStartupClock = nullptr;  // times the start-up retries; null: the system clock
  const Clock* testReconnectClock = nullptr;  // times the pauses between source attempts; null: the engine's
  const Clock* testWorkshopClock = nullptr;  // times the keyboard workshop's expiry and capture; null: the system clock
  // Times the echo window of received texts and stamps the copies' order; null: the system clock.
  const Clock* testClipboardClock = nullptr;
  const Clock* testGroupClock = nullptr;  // times the group's redial and re-arm pauses; null: the engine's
  const Clock* testHistoryClock = nullptr;  // the history's hourly expiry and entry times; null: the system clock
  const Clock* testTransferClock = nullptr;  // times the progress events of transfers; null: the system clock
  // Serves an accepted connection in the engine's place when it returns true: the test plays
  // this computer's side of a channel.
  std::function<bool(const std::shared_ptr<net::TlsStream>&)> testChannelServer;
  // The bytes free for this user on the disk of a folder; null: the file system's answer.
  std::function<Result<uint64_t>(const std::string&)> testFreeDiskBytes;
  Duration testApplyLockWait{};  // an acceptance's wait for the clipboard apply lock; 0: 5 s
  Duration testDragLife{};        // a native drag's life; 0: 30 minutes
  Duration testDragEntryLimit{};  // the user interface's two replies at a drag's entry; 0: 400 ms
  // Starts the clipboard worker instead of the agent program.
  std::function<Result<std::shared_ptr<clipboardadapter::NativeWorker>>()> testClipboardWorker;
  // Sees the receiver's "ready" frame of a source session before the engine reads it.
  std::function<void(mouseproto::Message&)> testReadyFrame;
  // Given the adapter built on the desktop, returns the one the engine uses instead.
  std::function<std::unique_ptr<adapter::Mouse>(std::unique_ptr<adapter::Mouse>)> testAdapter;
};

}  // namespace vrel::engine
