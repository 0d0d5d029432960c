// qmhost open, as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace {

// Runs the command-line tool through a shell and checks its exit status and printed text. Each
// test passes an argument string to qmhost(), which collects both output streams in a ToolRun, and
// shows() searches that text. An exit status of -1 means the pipe could not be opened or the tool
// did not exit normally. Arguments reach the shell unquoted, so paths with spaces or shell
// characters would be split or interpreted.
struct ToolRun {
  int exitStatus = -1;
  std::string output;  // standard output and standard error
};

ToolRun qmhost(const std::string& args) {
  ToolRun run;
  FILE* pipe = popen((std::string(QMHOST_TOOL_FILE) + " " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> chunk;
  size_t got;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.output.append(chunk.data(), got);
  // The output has been read to its end by now, so the tool cannot be blocked on a full pipe while
  // pclose waits for it.
  int status = pclose(pipe);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool shows(const ToolRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

class OpenCommand : public testing::Test {
 protected:
  void SetUp() override {
    if (shows(qmhost("open --help"), "unknown command")) GTEST_SKIP() << "qmhost has no open command wired in";
  }
  qmtest::TempDir dir_;
};

TEST_F(OpenCommand, ShowsTheInformationBlockAndTheMethods) {
  qmtest::writeFile(dir_ / "text", "line\n");
  // Access and record format are left out, so the lines "1 input" and "0 variable" below check the
  // command's defaults.
  ToolRun run = qmhost("open " + (dir_ / "text") + " --encoding utf-8 --lock shared --record-length 80");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  for (const char* line : {"access           1 input", "record length    80", "record format    0 variable",
                           "lock mode        2 shared", "file encoding    20 utf-8", "byte-order mark  3 bytes",
                           "close            qmioeclose", "flush            bkioe_flush", "osWrite          bkioe_write",
                           "closed"})
    EXPECT_TRUE(shows(run, line)) << line << "\n" << run.output;
  EXPECT_TRUE(shows(run, "path             " + (dir_ / "text"))) << run.output;
}

TEST_F(OpenCommand, CreatesAnOutputFile) {
  ToolRun run = qmhost("open " + (dir_ / "new") + " --access output --recfm binary");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(qmtest::readFile(dir_ / "new"), "");
}

// Exit status 1 stands for an open that was tried and failed, 2 for a command line that was
// refused, such as --lock without its value.
TEST_F(OpenCommand, FailuresAndBadUsage) {
  ToolRun missing = qmhost("open " + (dir_ / "missing"));
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(shows(missing, "IOE_E_NOTFOUND")) << missing.output;
  EXPECT_EQ(qmhost("open").exitStatus, 2);
  EXPECT_EQ(qmhost("open x --access sideways").exitStatus, 2);
  EXPECT_EQ(qmhost("open x --colour blue").exitStatus, 2);
  EXPECT_EQ(qmhost("open x --lock").exitStatus, 2);
}

}  // namespace
