// The demonstration qmhost runs without a command: a short tour of what the
// library does, in a temporary folder that is removed afterwards.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"

namespace qmhost_tool {

namespace {

// Runs one command of the tour, showing it as a user would type it.
int step(Session& session, const std::vector<std::string>& args) {
  std::string line = "$ qmhost";
  for (const auto& arg : args) line += " " + arg;
  std::printf("%s\n", line.c_str());
  const Command* command = findCommand(args[0]);
  int result = command->run(session, std::vector<std::string>(args.begin() + 1, args.end()));
  std::printf("\n");
  return result;
}

}  // namespace

int runDemonstration(Session& session) {
  std::printf("qmhost demonstration: the reference host has loaded libqmioe.so by name.\n\n");
  int result = step(session, {"version"});
  return result;
}

}  // namespace qmhost_tool
