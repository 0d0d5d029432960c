// qmhost info, fsinfo, exists, rm, mv and mkdir, as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <initializer_list>
#include <string>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using qmtest::qmhost;

// These tests drive qmhost's file system commands against a temporary folder and check exit status
// and output. Helpers turn plain names into quoted full paths, and one test walks a folder through
// its whole life, from creation to recursive removal.
class FsCommands : public testing::Test {
 protected:
  std::string at(const std::string& name) const { return temp_ / name; }
  // The command line "COMMAND 'PATH'..." for names in the folder, quoted for the shell.
  std::string line(const char* command, std::initializer_list<const char*> names) const {
    std::string text = command;
    // The single quotes matter for names such as "e f" and "$sub", which the shell would otherwise
    // split or expand.
    for (const char* name : names) text.append(" '").append(at(name)).append("'");
    return text;
  }
  qmtest::TempDir temp_;
};

TEST_F(FsCommands, InfoShowsEachAttributeOnItsLineWithTimesAsDates) {
  qmtest::writeFile(at("f"), "12345");
  // 2040-01-01 00:00:00 GMT, which needs a 64-bit time.
  const struct timespec times[2] = {{2208988800, 0}, {2208988800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("f").c_str(), times, 0), 0);
  // In GMT, and one hour east of it.
  auto run = qmtest::runTool("TZ=UTC " QMHOST_TOOL_FILE, line("info", {"f"}));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "FILESIZE   5\nMODTIME    2040-01-01T00:00:00 (2524608000)\nISDIR      no\n");
  // In POSIX notation CET-1 lies east of GMT, and the printed number moves by 3600 along with the
  // clock time.
  run = qmtest::runTool("TZ=CET-1 " QMHOST_TOOL_FILE, line("info", {"f"}));
  EXPECT_TRUE(run.shows("MODTIME    2040-01-01T01:00:00 (2524611600)\n")) << run.output;
  run = qmhost("info " + temp_.path());
  EXPECT_TRUE(run.shows("ISDIR      yes\n")) << run.output;
}

TEST_F(FsCommands, FsInfoShowsFreeSpaceAndTheIdentifier) {
  auto run = qmhost("fsinfo " + temp_.path());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  // The values depend on the machine, so only the labels are checked.
  EXPECT_TRUE(run.shows("FREESPACE  ")) << run.output;
  EXPECT_TRUE(run.shows("FILESYSID  ")) << run.output;
}

TEST_F(FsCommands, MakeMoveTestAndRemoveATree) {
  // The steps run in order and each depends on what earlier ones left behind: d becomes "e f", so
  // d is then not found, and the "$sub" folder made inside it is why plain rm is refused and rm -r
  // is needed.
  struct Step {
    std::string args;
    int exitStatus;
    const char* shows;
  } steps[] = {
      {line("mkdir", {"d"}), 0, "is there"},
      {line("mkdir", {"d"}), 0, "is there"},
      {line("mkdir", {"x/y"}), 1, "IOE_E_PATHNOTFOUND (0x80BFE816)"},
      {line("mv", {"d", "e f"}), 0, "renamed"},
      {line("exists", {"e f"}), 0, "exists"},
      {line("exists", {"d"}), 1, "IOE_E_NOTFOUND (0x80BFE801)"},
      {line("mkdir", {"e f/$sub"}), 0, "is there"},
      {line("rm", {"e f"}), 1, "IOE_E_NOTEMPTY (0x80BFE81D)"},
      {line("rm -r", {"e f"}), 0, "removed"},
      {line("exists", {"e f"}), 1, "IOE_E_NOTFOUND"},
      {line("mv", {"missing", "b"}), 1, "system text: No such file or directory"},
      {"rm", 2, "usage"},
      {"mv onlyone", 2, "usage"},
  };
  for (const Step& step : steps) {
    auto run = qmhost(step.args);
    EXPECT_EQ(run.exitStatus, step.exitStatus) << step.args << "\n" << run.output;
    EXPECT_TRUE(run.shows(step.shows)) << step.args << "\n" << run.output;
  }
}

}  // namespace
