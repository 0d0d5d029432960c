// The command-line host as a user runs it: exit statuses and output.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/elf_reader.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using qmtest::qmhost;

// Checks the tool from outside: first the libraries its ELF file asks the loader for, then the
// exit status and text of real runs. A run without arguments goes through the whole demonstration,
// so a step that breaks in any command of the tour fails here too. Bad usage must give 2, which
// callers can tell from the 1 of a failed operation.
TEST(Qmhost, LoadsTheLibraryByNameNotByLinking) {
  auto info = qmtest::readElfDynamicInfo(QMHOST_TOOL_FILE);
  // Searching for a part of the name matches it with a prefix or a version suffix as well, as in
  // libqmioe.so.3.
  for (const auto& needed : info.needed) EXPECT_EQ(needed.find("qmioe"), std::string::npos) << needed;
}

TEST(Qmhost, VersionShowsBothVersions) {
  qmtest::ToolRun run = qmhost("version");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  // The two numbers differ, so each is checked with its own wording: the interface asked of the
  // host, then the library's own version.
  EXPECT_NE(run.output.find("requires interface 3.1.1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("qmioe version 3.2.1"), std::string::npos) << run.output;
}

TEST(Qmhost, DemonstrationRunsWithoutArguments) {
  qmtest::ToolRun run = qmhost("");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  for (const char* shown : {"$ qmhost version", "$ qmhost expand", "$ qmhost open", "closed", "$ qmhost info",
                            "ISDIR      no", "$ qmhost fsinfo", "FREESPACE", "$ qmhost mv", "exists\n",
                            "$ qmhost rm -rv", "removed '"})
    EXPECT_TRUE(run.shows(shown)) << shown << "\n" << run.output;
  // A line is written before the file's information is shown: its size is
  // the mark, the line and its end.
  const size_t written = run.output.find("$ qmhost write -v");
  const size_t info = run.output.find("$ qmhost info");
  EXPECT_LT(written, info) << run.output;
  EXPECT_TRUE(run.shows("FILESIZE   22\n")) << run.output;
  // Each command's output stands right under it, also where it is data.
  for (const char* step : {"--encoding utf-16le\nGr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E\ncaf\xC3\xA9 \xF0\x9F\x98\x80\n\n",
                           "--encoding utf-8\nGr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E\ncaf\xC3\xA9 \xF0\x9F\x98\x80\n\n"})
    EXPECT_TRUE(run.shows(step)) << step << "\n" << run.output;
}

TEST(Qmhost, DemonstrationTellsItsStoryInAUsersWords) {
  qmtest::ToolRun run = qmhost("");
  // What the steps and the information block's fields mean.
  for (const char* shown : {"cut into its parts", "put together from a folder", "opened for writing text lines",
                            "the longest record in bytes", "the encodings of the file's bytes",
                            "access           2 output: write from the start", "That was the tour."})
    EXPECT_TRUE(run.shows(shown)) << shown << "\n" << run.output;
  // No names of the library's functions.
  for (const char* internal : {"bkioe", "skioe", "qmioeclose", "osWrite", "recOpen"})
    EXPECT_FALSE(run.shows(internal)) << internal << "\n" << run.output;
}

TEST(Qmhost, HelpAndBadUsage) {
  qmtest::ToolRun help = qmhost("--help");
  EXPECT_EQ(help.exitStatus, 0);
  for (const char* command : {"version", "expand", "split", "build", "open"})
    EXPECT_TRUE(help.shows(std::string("\n  ") + command + " ")) << command << "\n" << help.output;
  EXPECT_TRUE(qmhost("help open").shows("usage: qmhost open"));
  // --version for the tool and for every command.
  for (const char* args : {"--version", "cat --version", "rm -r --version x"}) {
    qmtest::ToolRun run = qmhost(args);
    EXPECT_EQ(run.exitStatus, 0) << args;
    EXPECT_TRUE(run.shows("qmioe version 3.2.1\n")) << args << "\n" << run.output;
  }
  struct Case {
    const char* args;
    const char* shown;
  };
  const Case cases[] = {{"no-such-command", "unknown command 'no-such-command'"},
                        {"--verbose", "unknown option '--verbose'"},
                        {"version extra", "takes no arguments"}};
  for (const Case& c : cases) {
    qmtest::ToolRun run = qmhost(c.args);
    EXPECT_EQ(run.exitStatus, 2) << c.args;
    EXPECT_TRUE(run.shows(c.shown)) << c.args << "\n" << run.output;
  }
}

// The README's session, run line by line in an empty folder that stands
// for the /home/ada it shows, prints what the README says it prints.
TEST(Qmhost, TheReadmeSessionPrintsWhatItShows) {
  std::ifstream readme(QMIOE_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme.good());
  struct Step {
    std::string args, output;
  };
  std::vector<Step> steps;
  bool inSession = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("A session in an empty folder", 0) == 0) inSession = true;
    if (!inSession) continue;
    if (line.rfind("    $ qmhost ", 0) == 0) {
      steps.push_back({line.substr(13), ""});
    } else if (line.rfind("    ", 0) == 0 && !steps.empty()) {
      steps.back().output += line.substr(4) + "\n";
    } else if (!steps.empty() && line.empty()) {
      break;
    }
  }
  ASSERT_FALSE(steps.empty()) << "the README shows a session";
  qmtest::TempDir home;
  for (const Step& step : steps) {
    qmtest::ToolRun run = qmtest::runTool("cd '" + home.path() + "' && LC_ALL=C.UTF-8 " QMHOST_TOOL_FILE, step.args);
    for (size_t at; (at = run.output.find(home.path())) != std::string::npos;)
      run.output.replace(at, home.path().size(), "/home/ada");
    EXPECT_EQ(run.output, step.output) << "$ qmhost " << step.args;
  }
}

}  // namespace
