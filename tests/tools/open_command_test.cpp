// qmhost open, as a user runs it.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using qmtest::ToolRun;

using qmtest::qmhost;

// These tests run qmhost open on files in a temporary folder and check the information it prints
// about the opened file, the file that output access creates, and the exit status when opening
// fails or the arguments are wrong.
class OpenCommand : public testing::Test {
 protected:
  qmtest::TempDir dir_;
};

TEST_F(OpenCommand, ShowsTheInformationBlockAndTheMethods) {
  qmtest::writeFile(dir_ / "text", "line\n");
  ToolRun run = qmhost("open " + (dir_ / "text") + " --encoding utf-8 --lock shared --record-length 80 --methods");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  // Access and record format were not given, so those lines show the defaults. The file has no
  // byte-order mark; the 3 bytes are the length of the UTF-8 mark.
  for (const char* line : {"access           1 input", "record length    80", "record format    0 variable",
                           "lock mode        2 shared", "file encoding    20 utf-8", "byte-order mark  3 bytes",
                           "close            qmioeclose", "flush            bkioe_flush", "osWrite          bkioe_write",
                           "closed"})
    EXPECT_TRUE(run.shows(line)) << line << "\n" << run.output;
  EXPECT_TRUE(run.shows("path             " + (dir_ / "text"))) << run.output;
}

TEST_F(OpenCommand, CreatesAnOutputFile) {
  ToolRun run = qmhost("open " + (dir_ / "new") + " --access output --recfm binary");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  // Nothing is written between open and close, so the new file stays empty.
  EXPECT_EQ(qmtest::readFile(dir_ / "new"), "");
}

TEST_F(OpenCommand, FailuresAndBadUsage) {
  ToolRun missing = qmhost("open " + (dir_ / "missing"));
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(missing.shows("IOE_E_NOTFOUND")) << missing.output;
  // Status 2 sets a bad command line apart from the failed open above, which gives 1.
  EXPECT_EQ(qmhost("open").exitStatus, 2);
  EXPECT_EQ(qmhost("open x --access sideways").exitStatus, 2);
  EXPECT_EQ(qmhost("open x --colour blue").exitStatus, 2);
  EXPECT_EQ(qmhost("open x --lock").exitStatus, 2);
}

}  // namespace
