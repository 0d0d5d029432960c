// qmhost version: the interface version the extension requires, its own
// version and the host name it took from qmlink.
#include <cstdio>

#include "command.h"

namespace qmhost_tool {

namespace {

int runVersion(Session& session, const Arguments&) {
  uint32_t major = 0, minor = 0, patch = 0;
  session.ext->getReqVersion(session.ext, &major, &minor, &patch);
  std::printf("requires interface %u.%u.%u\n", major, minor, patch);
  session.ext->getVersion(session.ext, &major, &minor, &patch);
  std::printf("qmioe version %u.%u.%u\n", major, minor, patch);
  std::printf("host name %s\n", toOutput(session.ext->hostName, session.ext->hostNameLength).c_str());
  return kSuccess;
}

}  // namespace

std::vector<Command> versionCommands() {
  return {{"version", "", "the required and own versions of the extension and the host name", 0, 0, {}, runVersion}};
}

}  // namespace qmhost_tool
