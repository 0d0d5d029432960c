// qmhost info, fsinfo, exists, rm, mv and mkdir, as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <initializer_list>
#include <string>

#include "support/small_tmpfs.h"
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
  EXPECT_EQ(run.output, "FILESIZE   5\nMODTIME    2040-01-01T00:00:00+00:00 (2524608000)\nISDIR      no\n");
  run = qmtest::runTool("TZ=CET-1 " QMHOST_TOOL_FILE, line("info", {"f"}));
  EXPECT_TRUE(run.shows("MODTIME    2040-01-01T01:00:00+01:00 (2524611600)\n")) << run.output;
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
  struct Step {
    std::string args;
    int exitStatus;
    const char* shows;
  } steps[] = {
      {line("mkdir -v", {"d"}), 0, "made folder"},
      {line("mkdir", {"d"}), 0, ""},
      {line("mkdir", {"x/y"}), 1, "IOE_E_PATHNOTFOUND (0x80BFE816)"},
      {line("mv -v", {"d", "e f"}), 0, "renamed"},
      {line("exists", {"e f"}), 0, "exists"},
      {line("exists", {"d"}), 1, "IOE_E_NOTFOUND (0x80BFE801)"},
      {line("mkdir", {"e f/$sub"}), 0, ""},
      {line("rm", {"e f"}), 1, "IOE_E_NOTEMPTY (0x80BFE81D)"},
      {line("rm -rv", {"e f"}), 0, "removed"},
      {line("exists", {"e f"}), 1, "IOE_E_NOTFOUND"},
      {line("mv", {"missing", "b"}), 1, "system text: No such file or directory"},
      {"rm", 2, "usage"},
      {"mv onlyone", 2, "usage"},
  };
  for (const Step& step : steps) {
    auto run = qmhost(step.args);
    EXPECT_EQ(run.exitStatus, step.exitStatus) << step.args << "\n" << run.output;
    // A success without -v prints nothing.
    if (*step.shows == '\0')
      EXPECT_EQ(run.output, "") << step.args;
    else
      EXPECT_TRUE(run.shows(step.shows)) << step.args << "\n" << run.output;
  }
}

// What the library acted on is shown, and what was typed beside it.
TEST_F(FsCommands, MessagesNameTheExpandedFile) {
  ASSERT_EQ(::mkdir(at("victim").c_str(), 0755), 0);
  qmtest::writeFile(at("victim/f"), "");
  const std::string env = "VICTIM='" + at("victim") + "' ";
  auto run = qmtest::runTool(env + QMHOST_TOOL_FILE, "rm -rv '$VICTIM'");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "removed '" + at("victim") + "' (from '$VICTIM')\n");
  run = qmtest::runTool(env + QMHOST_TOOL_FILE, "rm '$VICTIM'");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.shows("qmhost: rm '" + at("victim") + "' (from '$VICTIM'): IOE_E_NOTFOUND")) << run.output;
  // A name that expands to itself is shown once.
  run = qmhost(line("rm", {"victim"}));
  EXPECT_TRUE(run.shows("qmhost: rm '" + at("victim") + "': IOE_E_NOTFOUND")) << run.output;
  EXPECT_FALSE(run.shows("(from")) << run.output;
  EXPECT_TRUE(qmhost("expand --help").shows("${NAME}")) << "the help says what braces do";
}

// MODTIME stands for an instant; in a zone with daylight saving each date
// is shown with its own offset, whichever offset the zone has today.
TEST_F(FsCommands, DatesAreRightAcrossDaylightSaving) {
  struct Case {
    time_t instant;
    const char* shown;
  } cases[] = {
      {1623758400, "MODTIME    2021-06-15T08:00:00-04:00 ("},  // 12:00 GMT in summer
      {1610712000, "MODTIME    2021-01-15T07:00:00-05:00 ("},  // 12:00 GMT in winter
  };
  qmtest::writeFile(at("f"), "");
  for (const Case& c : cases) {
    const struct timespec times[2] = {{c.instant, 0}, {c.instant, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, at("f").c_str(), times, 0), 0);
    auto run = qmtest::runTool("TZ=EST5EDT,M3.2.0,M11.1.0 " QMHOST_TOOL_FILE, line("info", {"f"}));
    EXPECT_TRUE(run.shows(c.shown)) << c.shown << "\n" << run.output;
  }
}

// The library leaves links to folders and links to nothing alone; rm says
// so instead of claiming that the named file is missing.
TEST_F(FsCommands, RemovalThatStopsAtALinkSaysSo) {
  ASSERT_EQ(::mkdir(at("target").c_str(), 0755), 0);
  qmtest::writeFile(at("target/kept"), "");
  ASSERT_EQ(::mkdir(at("tree").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(at("target").c_str(), at("tree/link").c_str()), 0);
  ASSERT_EQ(::symlink(at("target").c_str(), at("folder link").c_str()), 0);
  ASSERT_EQ(::symlink(at("nothing").c_str(), at("dangling").c_str()), 0);
  struct Case {
    std::string args, shown;
  } cases[] = {
      {line("rm -r", {"tree"}), "qmhost: rm '" + at("tree") + "': stopped at '" + at("tree/link") +
                                    "', a link to a folder, which stays with what it points to"},
      {line("rm -r", {"folder link"}),
       "qmhost: rm '" + at("folder link") + "': is a link to a folder, which is not removed"},
      {line("rm", {"dangling"}), "qmhost: rm '" + at("dangling") + "': is a link to nothing, which is not removed"},
  };
  for (const Case& c : cases) {
    auto run = qmhost(c.args);
    EXPECT_EQ(run.exitStatus, 1) << c.args;
    EXPECT_TRUE(run.shows(c.shown)) << c.args << "\n" << run.output;
    EXPECT_FALSE(run.shows("does not exist")) << c.args << "\n" << run.output;
  }
  EXPECT_EQ(qmtest::readFile(at("target/kept")), "") << "the target stays";
  EXPECT_TRUE(qmhost("rm --help").shows("a link to a folder or a link to nothing is\nnever removed"));
}

TEST_F(FsCommands, RemoveRefusesDotAndDotDot) {
  ASSERT_EQ(::mkdir(at("d").c_str(), 0755), 0);
  for (const std::string name : {".", "..", "d/.", "d/..", "d/./", "./d/../"}) {
    auto run = qmtest::runTool("cd '" + at("d") + "' && " QMHOST_TOOL_FILE, "rm -r '" + name + "'");
    EXPECT_EQ(run.exitStatus, 1) << name;
    EXPECT_EQ(run.output, "qmhost: rm '" + name + "': '.' and '..' are never removed\n") << name;
  }
  struct stat info {};
  EXPECT_EQ(::stat(at("d").c_str(), &info), 0) << "the folder stays";
}

TEST_F(FsCommands, MoveIntoAFolderAndAcrossFileSystems) {
  ASSERT_EQ(::mkdir(at("into").c_str(), 0755), 0);
  qmtest::writeFile(at("a"), "a");
  qmtest::writeFile(at("b"), "b");
  EXPECT_EQ(qmhost(line("mv", {"a", "into/"})).output, "");
  EXPECT_EQ(qmtest::readFile(at("into/a")), "a");
  EXPECT_EQ(qmhost(line("mv", {"b", "into"})).output, "");
  EXPECT_EQ(qmtest::readFile(at("into/b")), "b");
  // Another file system: copied, then removed.
  qmtest::SmallTmpfs other(at("other"), "1m");
  ASSERT_TRUE(other.mounted()) << other.error();
  auto run = qmhost(line("mv -v", {"into", "other/moved"}));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(qmtest::readFile(at("other/moved/a")), "a");
  struct stat info {};
  EXPECT_NE(::stat(at("into").c_str(), &info), 0) << "the source is gone";
  // A failed copy is said, and the source stays.
  qmtest::writeFile(at("c"), "c");
  qmtest::writeFile(at("other/c"), "there");
  run = qmhost(line("mv", {"c", "other/c"}));
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_TRUE(run.shows(": copy: IOE_E_EXISTS")) << run.output;
  EXPECT_EQ(qmtest::readFile(at("c")), "c");
}

TEST_F(FsCommands, MakeDirectoryWithItsParents) {
  EXPECT_EQ(qmhost(line("mkdir", {"p/q/r"})).exitStatus, 1);
  auto run = qmhost(line("mkdir -p", {"p/q//r/"}));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "");
  struct stat info {};
  EXPECT_EQ(::stat(at("p/q/r").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(qmhost(line("mkdir -p", {"p/q/r"})).exitStatus, 0) << "all there already";
}

}  // namespace
