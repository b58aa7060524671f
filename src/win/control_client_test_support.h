// Tests only: a client of a control endpoint's socket (win/control_endpoint.h), one request
// line and one answer line at a time.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include <string>

#include "base/fd.h"
#include "win/local_socket.h"

namespace vrel::win::test_support {

class ControlClient {
 public:
  explicit ControlClient(const std::string& path) : fd_(connectLocal(path).value_or(UniqueFd())) {}
  bool connected() const { return fd_.valid(); }

  nlohmann::json ask(const std::string& line) {
    std::string out = line + "\n";
    EXPECT_EQ(::send(fd_.get(), out.data(), out.size(), MSG_NOSIGNAL), static_cast<ssize_t>(out.size()));
    std::string answer;
    char c = 0;
    while (::recv(fd_.get(), &c, 1, 0) == 1 && c != '\n') answer.push_back(c);
    return nlohmann::json::parse(answer);
  }
  // Asks the request of these fields (without its braces), expecting it to succeed.
  nlohmann::json expectOk(const std::string& fields) {
    nlohmann::json answer = ask("{" + fields + "}");
    EXPECT_EQ(answer["ok"], true) << fields << ": " << answer.dump();
    return answer;
  }

 private:
  UniqueFd fd_;
};

}  // namespace vrel::win::test_support
