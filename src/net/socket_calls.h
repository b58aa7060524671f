// The socket calls in one form for POSIX and Winsock (sources of src/net only): a socket is an
// int, failures are errno values (Winsock's codes mapped to them), and every socket made here is
// non-blocking and stays out of child processes.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vrel::net::sys {

// Fails with -1 and lastError() set.
int openSocket(int family, int type);
int acceptConnection(int listenFd);
void closeSocket(int fd);
// The errno of the last failed socket call of this thread.
int lastError();
Error lastErrorAs(std::string_view op);
// An attempt that found nothing to do yet, or was interrupted: wait for readiness and retry.
bool retryLater(int errnum);
// A non-blocking connect that goes on in the background.
bool connectPending(int errnum);

// 0, or -1 and lastError().
int connectSocket(int fd, const sockaddr* to, socklen_t length);
int bindSocket(int fd, const sockaddr* at, socklen_t length);
int listenSocket(int fd);
int localName(int fd, sockaddr* out, socklen_t* length);
int peerName(int fd, sockaddr* out, socklen_t* length);
// The end of a pending connect, once the socket is writable.
Result<void> connectResult(int fd);

// Byte counts, or -1 and lastError(). A peer that went away is an EPIPE error, never a signal.
// These two never wait, also on a socket that allowWaitingReceive() let block.
long sendBytes(int fd, const char* data, size_t size);
long receiveBytes(int fd, char* out, size_t size);

// Lets receiveWaiting() sleep in the call itself on this connected socket: 0, or -1 and
// lastError() (EOPNOTSUPP where the platform cannot wake such a call on close: there the caller
// waits for readiness and receives without waiting).
int allowWaitingReceive(int fd);
// Sleeps until bytes come, the stream ends (0), shutdownReceive() (0) or the receive time-out
// passes (-1 and EAGAIN).
long receiveWaiting(int fd, char* out, size_t size);
// The time-out of receiveWaiting(); none sleeps until something comes. 0, or -1 and lastError().
int setReceiveTimeout(int fd, std::optional<Duration> timeout);
// Ends every receive on the socket, a sleeping one included, as the end of the stream.
void shutdownReceive(int fd);
long sendTo(int fd, const char* data, size_t size, const sockaddr* to, socklen_t length);
long receiveFrom(int fd, char* out, size_t size, sockaddr* from, socklen_t* length);

Result<void> setIntOption(int fd, int level, int name, int value, std::string_view what);
std::optional<int> intOption(int fd, int level, int name);
// TCP keep-alive probes after `seconds` of silence, then every `seconds`.
Result<void> setKeepAlive(int fd, int seconds);
// A listener that can bind again at once after a restart, and that no other program can share.
Result<void> prepareListener(int fd);

// poll() over sockets; an entry whose fd is negative is left out. The count of ready entries,
// 0 when `timeout` passed, -1 and lastError() on failure.
int pollSockets(std::span<pollfd> fds, std::optional<Duration> timeout);

}  // namespace vrel::net::sys
