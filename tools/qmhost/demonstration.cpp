// The demonstration qmhost runs without a command: a short tour of what the
// library does, in a temporary folder that is removed afterwards.
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"

namespace qmhost_tool {

namespace {

// Runs one command of the tour, showing it as a user would type it.
int step(Session& session, const std::vector<std::string>& args) {
  std::string line = "$ qmhost";
  for (const auto& arg : args)
    line += " " + (arg.empty() || arg.find(' ') != std::string::npos ? "'" + arg + "'" : arg);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  const Command* command = findCommand(args[0]);
  int result = command->run(session, std::vector<std::string>(args.begin() + 1, args.end()));
  std::fflush(stdout);
  std::printf("\n");
  return result;
}

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
  return type == FTW_DP ? rmdir(path) : unlink(path);
}

}  // namespace

int runDemonstration(Session& session) {
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qmhost-demo-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("qmhost: cannot make a temporary folder");
    return kFailed;
  }
  std::printf("qmhost demonstration in %s: the reference host has loaded libqmioe.so by name.\n\n",
              folder.c_str());
  const std::string notes = folder + "/notes.txt";
  const std::vector<std::vector<std::string>> tour = {
      {"version"},
      {"expand", "$HOME/projects/../notes.txt"},
      {"split", notes},
      {"build", folder, "report  ", "txt"},
      {"open", notes, "--access", "output", "--recfm", "variable", "--encoding", "utf-8", "--buffered"},
      {"open", notes, "--access", "input", "--recfm", "stream", "--lock", "shared"},
  };
  int result = kSuccess;
  for (const auto& args : tour)
    if (result == kSuccess) result = step(session, args);
  nftw(folder.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
  return result;
}

}  // namespace qmhost_tool
