// qmhost ls and cp, as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using qmtest::qmhost;

class DirCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((dir_ / "tree").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir_ / "tree/sub").c_str(), 0755), 0);
    qmtest::writeFile(dir_ / "tree/abc", "abc");
    qmtest::writeFile(dir_ / "tree/.hidden", "");
    qmtest::writeFile(dir_ / "tree/tab\tname", "");
    // Sorted by bytes: capitals before small letters, UTF-8 after ASCII.
    qmtest::writeFile(dir_ / "tree/Zeta", "");
    qmtest::writeFile(dir_ / "tree/\xC3\xA9t\xC3\xA9", "");
  }
  // The command line: the words as given, each path in the folder quoted.
  std::string line(std::initializer_list<const char*> words, std::initializer_list<const char*> paths) const {
    std::string text;
    for (const char* word : words) text.append(word).append(" ");
    for (const char* path : paths) text.append("'").append(dir_.path()).append("/").append(path).append("' ");
    return text;
  }

  qmtest::TempDir dir_;
};

TEST_F(DirCommands, ListNamesSortedAndEscaped) {
  struct Case {
    std::string args;
    std::string output;
  };
  const Case cases[] = {
      // Names as they are when the output is no terminal; escaped with -b.
      {line({"ls"}, {"tree"}), "Zeta\nabc\nsub\ntab\tname\n\xC3\xA9t\xC3\xA9\n"},
      {line({"ls", "-b"}, {"tree"}), "Zeta\nabc\nsub\ntab\\tname\n\xC3\xA9t\xC3\xA9\n"},
      {line({"ls", "-ab"}, {"tree"}), ".\n..\n.hidden\nZeta\nabc\nsub\ntab\\tname\n\xC3\xA9t\xC3\xA9\n"},
      {line({"ls", "--kind", "parent"}, {"tree/abc"}), "Zeta\nabc\nsub\ntab\tname\n\xC3\xA9t\xC3\xA9\n"},
  };
  for (const Case& c : cases) {
    auto run = qmhost(c.args);
    EXPECT_EQ(run.exitStatus, 0) << c.args << "\n" << run.output;
    EXPECT_EQ(run.output, c.output) << c.args;
  }
}

TEST_F(DirCommands, LongListingShowsKindAndSize) {
  for (const char* options : {"-l", "-al"}) {
    auto run = qmhost(line({"ls", options}, {"tree"}));
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("-            3  "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  abc\n"), std::string::npos) << run.output;
    // The leading newline ties the d to the start of a row; it can match sub because abc sorts
    // before it.
    EXPECT_NE(run.output.find("\nd "), std::string::npos) << "sub is a directory\n" << run.output;
    EXPECT_EQ(run.output.find(".hidden") != std::string::npos, std::string(options) == "-al") << run.output;
  }
}

TEST_F(DirCommands, CopyAndItsRefusals) {
  auto run = qmhost(line({"cp"}, {"tree", "copy"}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "") << "quiet on success";
  EXPECT_TRUE(qmhost(line({"cp", "-v"}, {"tree/abc", "copy2"})).shows("copied '")) << run.output;
  EXPECT_EQ(qmtest::readFile(dir_ / "copy/abc"), "abc");
  EXPECT_EQ(qmtest::readFile(dir_ / "copy/.hidden"), "");
  run = qmhost(line({"cp"}, {"tree/abc", "copy/abc"}));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.shows("IOE_E_EXISTS (0x80BFE81E)")) << run.output;
  run = qmhost(line({"ls"}, {"missing"}));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.shows("IOE_E_NOTFOUND (0x80BFE801)")) << run.output;
  EXPECT_EQ(qmhost(line({"cp"}, {"tree"})).exitStatus, 2);
  EXPECT_EQ(qmhost(line({"ls", "--kind", "root"}, {"tree"})).exitStatus, 2);
  EXPECT_EQ(qmhost("ls --kind sideways").exitStatus, 2);
}

}  // namespace
