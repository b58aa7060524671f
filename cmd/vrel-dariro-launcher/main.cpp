// vrel-dariro-launcher, installed as "Vrel Fernlink.exe": checks the installation and starts
// its current user interface. Linux has no window subsystem or icon resource to give it; it
// simply opens no window and writes nothing on its standard streams.
#include <string>
#include <vector>

#include "base/command_line.h"
#include "launcher/launcher.h"
#include "updatefeed/settings.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = vrel::programParameters(argc, argv);
  return vrel::launcher::run(vrel::updatefeed::buildUpdateSettings(), args);
}
