// qmhost cat, write and convert, as a user runs them.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using qmtest::qmhost;

// Gives each test a temporary folder of its own and checks cat, write and convert against exact
// bytes. Input files are written directly, the tool is run on them, and its output or the file it
// made is compared, so marks, line ends and byte order are all part of what is tested. The last
// test covers failed operations, which give 1, and wrong usage, which gives 2.
class RecordCommands : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ / name; }
  qmtest::TempDir dir_;
};

TEST_F(RecordCommands, CatPrintsRecordsAndMarksPieces) {
  // The literal is split after the mark because a hex escape takes in following hex digits, and a,
  // b and c are such digits.
  qmtest::writeFile(path("in"), "\xEF\xBB\xBF" "abc\r\nlong line\n\nlast");
  // A backslash at the end of an output line marks a piece whose record did not end there. With
  // length 4, "long line" comes as "long", " lin" and "e", so the first two are marked; with
  // --direct the last line, which has no line end in the file, is marked.
  struct Case {
    std::string args, output;
  } cases[] = {
      {"--encoding utf-8", "abc\nlong line\n\nlast\n"},
      {"--encoding utf-8 --record-length 4", "abc\nlong\\\n lin\\\ne\n\nlast\n"},
      {"--encoding utf-8 --direct", "abc\nlong line\n\nlast\\\n"},
      {"--recfm stream --encoding utf-8", "abc\r\nlong line\n\nlast"},
      {"--recfm bin", "\xEF\xBB\xBF" "abc\r\nlong line\n\nlast"},
  };
  for (const Case& c : cases) {
    auto run = qmhost("cat " + path("in") + " " + c.args);
    EXPECT_EQ(run.exitStatus, 0) << c.args << "\n" << run.output;
    EXPECT_EQ(run.output, c.output) << c.args;
  }
}

TEST_F(RecordCommands, WriteAppendAndConvert) {
  auto run = qmhost("write " + path("w") + " -e utf-16be 'A\xF0\x9F\x98\x80' b");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "2 records written\n");
  // Without record words the records come from standard input; an empty one adds nothing and is
  // still a success.
  run = qmhost("write " + path("w") + " --append -e utf-16be < /dev/null");
  EXPECT_EQ(run.output, "0 records written\n");
  run = qmhost("write " + path("w") + " --append -e utf-16be c");
  // The length is given because the text holds zero bytes. The 18 bytes are 2 for the mark, 2 for
  // A, 4 for the surrogate pair D83D DE00, 2 for the line feed, and 8 for b, c and their line
  // feeds; the appends add no second mark.
  EXPECT_EQ(qmtest::readFile(path("w")), std::string("\xFE\xFF\0A\xD8\x3D\xDE\x00\0\n\0b\0\n\0c\0\n", 18));
  run = qmhost("convert " + path("w") + " " + path("u") + " --from utf-16be --to utf-8");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "3 lines converted\n");
  EXPECT_EQ(qmtest::readFile(path("u")), "\xEF\xBB\xBF" "A\xF0\x9F\x98\x80\nb\nc\n");
  // Standard input's lines, CR LF or LF.
  qmtest::writeFile(path("lines"), "x\r\ny\n");
  run = qmhost("write " + path("s") + " -e utf-8 < " + path("lines"));
  EXPECT_EQ(run.output, "2 records written\n");
  EXPECT_EQ(qmtest::readFile(path("s")), "\xEF\xBB\xBF" "x\ny\n");
}

TEST_F(RecordCommands, FailuresAndBadUsage) {
  auto run = qmhost("cat " + path("missing"));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.shows("IOE_E_NOTFOUND")) << run.output;
  // E2 begins a three-byte UTF-8 sequence that the line feed cannot continue, so convert fails on
  // its reading side.
  qmtest::writeFile(path("bad"), "ab\xE2\n");
  run = qmhost("convert " + path("bad") + " " + path("out") + " --from utf-8 --to utf-16le");
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_TRUE(run.shows("read")) << run.output;
  // A character the file's encoding does not have.
  run = qmhost("write " + path("latin") + " -e os 'x\xF0\x9F\x98\x80'");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.shows("write")) << run.output;
  EXPECT_EQ(qmhost("convert " + path("bad")).exitStatus, 2);
  EXPECT_EQ(qmhost("cat " + path("bad") + " --record-length 0").exitStatus, 2);
}

}  // namespace
