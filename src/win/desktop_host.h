// The desktop host of one simulated computer: the desktop that the computer's programs share
// (one pointer, keyboard state, window table, foreground, hot keys, clipboard), as the node,
// the clipboard agent and the user interface of one Windows computer share theirs. It is a
// test interface of the stand-in, never a product interface.
//
// Programs attach through the Unix socket "<folder>/programs.sock" (win/desktop_link.h). Each
// attached program's threads are threads of this desktop: their hooks take their place in the
// one chain (last installed first, across programs), each bounded by the hook time-out; their
// windows are in the one table; messages and hook calls for them travel to their process. A
// program whose connection closes (it ended or was killed) leaves nothing behind: its hooks,
// windows, hot keys, WinEvent hooks, clipboard ownership and hold go, as when a Windows
// process ends. A program that stops reading is cut off the same way.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "win/desktop.h"

namespace vrel::win {

class DesktopHost {
 public:
  // Listens for the programs of the computer that `desktop` is.
  static Result<std::unique_ptr<DesktopHost>> start(std::shared_ptr<Desktop> desktop, const std::string& folder);
  // Stops listening and detaches every program, then removes the socket.
  ~DesktopHost();
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  const std::string& socketPath() const;
  // The number of programs attached now.
  size_t programs() const;

  struct State;

 private:
  explicit DesktopHost(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace vrel::win
