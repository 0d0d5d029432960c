// Runs the command-line host as a user does and collects what it prints.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace qmtest {

struct ToolRun {
  int exitStatus = -1;  // -1: it did not exit normally
  std::string output;   // standard output and standard error

  bool shows(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// Runs "tool args" through the shell.
inline ToolRun runTool(const std::string& tool, const std::string& args) {
  ToolRun run;
  FILE* pipe = popen((tool + " " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> chunk;
  size_t got;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.output.append(chunk.data(), got);
  int status = pclose(pipe);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

#ifdef QMHOST_TOOL_FILE
// Runs the command-line host of this build.
inline ToolRun qmhost(const std::string& args) { return runTool(QMHOST_TOOL_FILE, args); }
#endif

}  // namespace qmtest
