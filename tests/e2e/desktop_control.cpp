#include "desktop_control.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

namespace vrel::e2e {

Result<DesktopControl> DesktopControl::connect(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) return Error("control socket path too long: " + socketPath);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Error::fromErrno("socket", errno);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Error::file("connect", socketPath, systemError(errno));
  }
  // The reader and the writer each own a descriptor of the one socket.
  UniqueFd second(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!second.valid()) return Error::fromErrno("dup", errno);
  auto reader = TRY(PipeReader::adopt(std::move(fd)));
  auto writer = TRY(PipeWriter::adopt(std::move(second)));
  return DesktopControl(std::move(reader), std::move(writer));
}

Result<json::Value> DesktopControl::call(const std::string& request) {
  TRY(writer_->write(request + "\n"));
  const std::string line = TRY(lines_->next());
  json::Value answer = TRY(json::parse(line, json::kStrict));
  const json::Value* okFlag = answer.find("ok");
  if (okFlag == nullptr || okFlag->asBool() != true) {
    const json::Value* error = answer.find("error");
    const std::string* text = error != nullptr ? error->asString() : nullptr;
    return Error(request + ": " + (text != nullptr ? *text : line));
  }
  return answer;
}

Result<DesktopControl::Point> DesktopControl::cursor() {
  const json::Value answer = TRY(call(R"({"op":"state"})"));
  const json::Value* cursor = answer.find("cursor");
  if (cursor == nullptr) return Error("state without cursor");
  auto x = integerOf(*cursor, "x");
  auto y = integerOf(*cursor, "y");
  if (!x || !y) return Error("cursor without x and y");
  return Point{*x, *y};
}

Result<std::vector<json::Value>> DesktopControl::injected() {
  const json::Value answer = TRY(call(R"({"op":"injected"})"));
  const json::Value* records = answer.find("records");
  if (records == nullptr || records->asArray() == nullptr) return Error("injected without records");
  return *records->asArray();
}

std::optional<int64_t> integerOf(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  if (found == nullptr || !found->asNumber()) return std::nullopt;
  return static_cast<int64_t>(*found->asNumber());
}

}  // namespace vrel::e2e
