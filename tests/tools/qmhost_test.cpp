// The command-line host as a user runs it: exit statuses and output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/elf_reader.h"

namespace {

struct ToolRun {
  int exitStatus;
  std::string output;  // standard output and standard error
};

ToolRun qmhost(const std::string& args) {
  std::string command = std::string(QMHOST_TOOL_FILE) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, {}};
  if (pipe == nullptr) return run;
  std::array<char, 4096> chunk;
  size_t got;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.output.append(chunk.data(), got);
  int status = pclose(pipe);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Qmhost, LoadsTheLibraryByNameNotByLinking) {
  auto info = qmtest::readElfDynamicInfo(QMHOST_TOOL_FILE);
  for (const auto& needed : info.needed) EXPECT_EQ(needed.find("qmioe"), std::string::npos) << needed;
}

TEST(Qmhost, VersionShowsBothVersions) {
  ToolRun run = qmhost("version");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("requires interface 3.1.1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("qmioe version 3.2.1"), std::string::npos) << run.output;
}

TEST(Qmhost, DemonstrationRunsWithoutArguments) {
  ToolRun run = qmhost("");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("$ qmhost version"), std::string::npos) << run.output;
}

TEST(Qmhost, BadUsageExitsWithTwo) {
  EXPECT_EQ(qmhost("no-such-command").exitStatus, 2);
  EXPECT_EQ(qmhost("version extra").exitStatus, 2);
  EXPECT_EQ(qmhost("--help").exitStatus, 0);
}

}  // namespace
