#include "win/local_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace vrel::win {

namespace {

Result<sockaddr_un> addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return Error("socket path too long: " + path);
  std::copy(path.begin(), path.end(), address.sun_path);
  return address;
}

// A clipboard block of megabytes then crosses in a few wake-ups of the reader instead of one per
// 200 KiB or so. Best effort: the system may hold sockets to less.
void roomForLargeFrames(int fd) {
  constexpr int kSendBytes = 4 << 20;
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBytes, sizeof kSendBytes);
}

}  // namespace

Result<UniqueFd> listenForThisUser(const std::string& path) {
  // Bound under another name and moved into place once listening, so that a client that finds
  // the path never meets a socket that refuses it or that others could reach.
  const std::string bound = path + ".new";
  const sockaddr_un address = TRY(addressOf(bound));
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return Error::fromErrno("socket", errno);
  ::unlink(bound.c_str());
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Error::file("bind", bound, systemError(errno));
  }
  auto unbind = [&](const char* call) {
    Error error = Error::file(call, bound, systemError(errno));
    ::unlink(bound.c_str());
    return error;
  };
  if (::chmod(bound.c_str(), 0600) != 0) return unbind("chmod");
  if (::listen(listener.get(), 16) != 0) return unbind("listen");
  if (::rename(bound.c_str(), path.c_str()) != 0) return unbind("rename");
  return listener;
}

Result<UniqueFd> connectLocal(const std::string& path) {
  const sockaddr_un address = TRY(addressOf(path));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Error::fromErrno("socket", errno);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Error::file("connect", path, systemError(errno));
  }
  roomForLargeFrames(fd.get());
  return fd;
}

std::optional<UniqueFd> acceptClient(int listener, const WakeFd& stop) {
  while (true) {
    auto ready = waitFd(listener, POLLIN, &stop, Deadline::never());
    if (!ready || *ready == FdWait::kWoken) return std::nullopt;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      roomForLargeFrames(fd);
      return UniqueFd(fd);
    }
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

}  // namespace vrel::win
