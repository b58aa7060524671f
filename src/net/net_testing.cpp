#include "net/net_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace vrel::net::testing {

TestBound::TestBound(Duration bound) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  thread_ = std::thread([this, bound, name] {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, bound, [this] { return done_; })) {
      std::fprintf(stderr, "%s ran past its time bound\n", name.c_str());
      std::_Exit(1);
    }
  });
}

TestBound::~TestBound() {
  {
    std::lock_guard lock(mu_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

TcpPair tcpPair(DialOptions options) {
  TcpPair pair;
  pair.listener = TcpListener::listen("127.0.0.1:0").value();
  pair.client = TcpConnection::dial(noContext(), pair.listener->address().toString(), options).value();
  pair.server = pair.listener->accept(noContext()).value();
  return pair;
}

Result<std::string> readExactly(Conn& conn, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    got += TRY(conn.read(std::span(out).subspan(got)));
  }
  return out;
}

}  // namespace vrel::net::testing
