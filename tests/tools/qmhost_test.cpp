// The command-line host as a user runs it: exit statuses and output.
#include <gtest/gtest.h>
#include <string>

#include "support/elf_reader.h"
#include "support/tool_run.h"

namespace {

using qmtest::qmhost;

TEST(Qmhost, LoadsTheLibraryByNameNotByLinking) {
  auto info = qmtest::readElfDynamicInfo(QMHOST_TOOL_FILE);
  for (const auto& needed : info.needed) EXPECT_EQ(needed.find("qmioe"), std::string::npos) << needed;
}

TEST(Qmhost, VersionShowsBothVersions) {
  qmtest::ToolRun run = qmhost("version");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("requires interface 3.1.1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("qmioe version 3.2.1"), std::string::npos) << run.output;
}

TEST(Qmhost, DemonstrationRunsWithoutArguments) {
  qmtest::ToolRun run = qmhost("");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  for (const char* shown : {"$ qmhost version", "$ qmhost expand", "$ qmhost open", "closed"})
    EXPECT_TRUE(run.shows(shown)) << shown << "\n" << run.output;
}

TEST(Qmhost, BadUsageExitsWithTwo) {
  EXPECT_EQ(qmhost("no-such-command").exitStatus, 2);
  EXPECT_EQ(qmhost("version extra").exitStatus, 2);
  EXPECT_EQ(qmhost("--help").exitStatus, 0);
}

}  // namespace
