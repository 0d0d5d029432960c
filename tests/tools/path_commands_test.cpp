// qmhost expand, split and build, as a user runs them.
#include <gtest/gtest.h>

#include "support/tool_run.h"

namespace {

using qmtest::qmhost;

// Runs expand, split and build as shell commands and checks exit status and printed text: 0 with
// the exact output for good input, 1 when the library gives a failure status, 2 for a wrong number
// of operands.
TEST(PathCommands, PrintTheirResultsOnePerLine) {
  struct Case {
    const char* args;
    const char* output;
  };
  const Case cases[] = {
      {"expand /a/b///", "/a/b\n"},
      {"expand '$QMHOST_TEST_DIR/f'", "/data/f\n"},
      {"split /usr/lib/libx.so.1", "directory  /usr/lib\nname       libx.so.1\nbase       libx.so\nextension  1\n"},
      {"split dir/", "directory  dir\nname       (none)\nbase       (none)\nextension  (none)\n"},
      {"build '/tmp   ' 'data  ' 'txt '", "/tmp/data.txt\n"},
      {"build /tmp/ data", "/tmp/data\n"},
  };
  // The tool inherits this variable. The single quotes in the table keep the shell from replacing
  // $QMHOST_TEST_DIR, so /data can only come from expand itself.
  setenv("QMHOST_TEST_DIR", "/data", 1);
  for (const Case& c : cases) {
    auto run = qmhost(c.args);
    EXPECT_EQ(run.exitStatus, 0) << c.args << "\n" << run.output;
    EXPECT_EQ(run.output, c.output) << c.args;
  }
}

TEST(PathCommands, AFailureShowsTheStatusAndExitsWithOne) {
  auto run = qmhost("expand /../x/" + std::string(1100, 'a'));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.shows("IOE_E_NAMETOOLONG (0x80BFE812)")) << run.output;
  EXPECT_EQ(qmhost("split").exitStatus, 2);
  EXPECT_EQ(qmhost("build onlyone").exitStatus, 2);
}

}  // namespace
