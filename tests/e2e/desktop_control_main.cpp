// vrel-desktop-control SOCKET REQUEST...: sends each request to a simulated desktop's control
// endpoint and prints each answer on a line of its own, for scripts that drive a running node.
// Ends with status 1 at the first refused request, 2 on a usage error.
#include <cstdio>
#include <string>

#include "desktop_control.h"

int main(int argc, char** argv) {
  using vrel::e2e::DesktopControl;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOCKET REQUEST...\n", argv[0]);
    return 2;
  }
  auto control = DesktopControl::connect(argv[1]);
  if (!control) {
    std::fprintf(stderr, "%s\n", control.error().text().c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    auto answer = control->call(argv[i]);
    if (!answer) {
      std::fprintf(stderr, "%s\n", answer.error().text().c_str());
      return 1;
    }
    vrel::json::Writer w;
    w.value(*answer);
    auto text = std::move(w).finish();
    std::printf("%s\n", text ? text->c_str() : "{}");
  }
  return 0;
}
