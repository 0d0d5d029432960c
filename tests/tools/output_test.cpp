// What qmhost prints: names escaped, echoed input shortened, and every
// failure with its status name, value and description.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using qmtest::qmhost;
using qmtest::ToolRun;

// The shell's printf makes the bytes: each row's argument is "$(printf ...)".
TEST(Output, ControlCharactersInNamesAreEscaped) {
  struct Case {
    const char* printfFormat;
    const char* shown;
  };
  const Case cases[] = {
      {"/t/a\\033[31mred", "/t/a\\x1B[31mred\n"},
      {"/t/line\\nbreak\\ttab\\rret", "/t/line\\nbreak\\ttab\\rret\n"},
      {"/t/del\\177bell\\007", "/t/del\\x7Fbell\\x07\n"},
      {"/t/back\\\\slash", "/t/back\\\\slash\n"},
      {"/t/c1\\302\\205next", "/t/c1\\u{85}next\n"},              // U+0085
      {"/t/caf\\303\\251", "/t/caf\xC3\xA9\n"},                  // printable stays as it is
      {"/t/rtl\\342\\200\\256txt", "/t/rtl\\u{202E}txt\n"},      // U+202E turns the text around
      {"/t/bad\\377\\300", "/t/bad\\xFF\\xC0\n"},                // bytes that are not UTF-8
  };
  for (const Case& c : cases) {
    ToolRun run = qmhost(std::string("expand \"$(printf '") + c.printfFormat + "')\"");
    EXPECT_EQ(run.exitStatus, 0) << c.printfFormat << "\n" << run.output;
    EXPECT_EQ(run.output, c.shown) << c.printfFormat;
  }
  // Echoed input too, bytes that are not UTF-8 and U+202E (which turns the
  // text after it around) included.
  ToolRun unknown = qmhost("\"$(printf 'no\\033such\\377\\342\\200\\256end')\"");
  EXPECT_EQ(unknown.exitStatus, 2);
  EXPECT_TRUE(unknown.shows("'no\\x1Bsuch\\xFF\\u{202E}end'")) << unknown.output;
}

// A name typed in UTF-8 is the same bytes on disk, and any name on disk,
// UTF-8 or not, can be given and is shown as it is.
TEST(Output, NamesTravelByteForByte) {
  qmtest::TempDir dir;
  for (const std::string name : {"caf\xC3\xA9", "\xE2\x82\xAC", "latin\xE9"}) {
    ToolRun made = qmhost("open --access output '" + (dir / name) + "'");
    EXPECT_EQ(made.exitStatus, 0) << made.output;
    EXPECT_EQ(access((dir / name).c_str(), F_OK), 0) << name << "\n" << made.output;
  }
  EXPECT_TRUE(qmhost("open '" + (dir / "caf\xC3\xA9") + "'").shows("/caf\xC3\xA9\n")) << "shown as typed";
  EXPECT_TRUE(qmhost("open '" + (dir / "latin\xE9") + "'").shows("/latin\\xE9\n")) << "not UTF-8: escaped";
}

TEST(Output, LongEchoesKeepTheirStartAndEnd) {
  const std::string name = "/start/" + std::string(1100, 'a') + "/end";
  ToolRun run = qmhost("expand /.." + name);
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  const size_t quote = run.output.find('\'');
  const size_t closing = run.output.find('\'', quote + 1);
  ASSERT_NE(closing, std::string::npos) << run.output;
  const std::string echoed = run.output.substr(quote + 1, closing - quote - 1);
  EXPECT_EQ(echoed.size(), 80u) << echoed;
  EXPECT_EQ(echoed.rfind("/../start/aaa", 0), 0u) << echoed;
  EXPECT_NE(echoed.find("..."), std::string::npos) << echoed;
  EXPECT_EQ(echoed.substr(echoed.size() - 7), "aaa/end") << echoed;
  // Exactly 80 characters stand as they are.
  ToolRun unknown = qmhost("--" + std::string(78, 'x'));
  EXPECT_TRUE(unknown.shows("'--" + std::string(78, 'x') + "'")) << unknown.output;
  EXPECT_FALSE(unknown.shows("...")) << unknown.output;
  EXPECT_TRUE(qmhost("open x --" + std::string(200, 'y')).shows("unknown option --yyy")) << "shortened";
  EXPECT_LT(qmhost("open x --" + std::string(200, 'y')).output.find('\n'), 120u);
}

TEST(Output, AFailureShowsNameValueAndAPlainSentence) {
  struct Case {
    const char* args;
    const char* line;
  };
  const Case cases[] = {
      {"open /no/such/folder/f",
       "qmhost: open '/no/such/folder/f': IOE_E_PATHNOTFOUND (0x80BFE816): a directory on the path does not "
       "exist or is not a directory\n"},
      {"open /tmp --access output --lock none",
       "qmhost: open '/tmp': IOE_E_OPENREFUSED (0x80BFE80D): the file service refused to open the file\n"},
      {"open /tmp --access 9",
       "qmhost: open '/tmp': IOE_E_BADACCESS (0x80BFE819): the access mode is not append, input, output or "
       "update (0 to 3)\n"},
      // The path operations return a plain 1 for some arguments: said in words.
      {"split ''", "qmhost: split '': the path is empty (the operation returned 1, which is no status)\n"},
      {"build \"$(printf 'd%.0s' $(seq 1030))\" n", "the directory is longer than 1024 characters"},
  };
  for (const Case& c : cases) {
    ToolRun run = qmhost(c.args);
    EXPECT_EQ(run.exitStatus, 1) << c.args << "\n" << run.output;
    EXPECT_TRUE(run.shows(c.line)) << c.args << "\n" << run.output;
    EXPECT_FALSE(run.shows("unknown status")) << c.args << "\n" << run.output;
  }
}

// Standard output that cannot be written fails the command with the
// system's words; a reader that went away ends it without a word.
TEST(Output, WriteErrorsAreReportedAndAClosedPipeEndsQuietly) {
  qmtest::TempDir dir;
  qmtest::writeFile(dir / "f", std::string(200000, 'x') + "\n");
  struct Case {
    std::string args, shown;
  } cases[] = {
      {"cat -e utf-8 " + (dir / "f"), "qmhost: write error: No space left on device\n"},
      {"ls " + dir.path(), "qmhost: write error: No space left on device\n"},
      {"version", "qmhost: write error: No space left on device\n"},
      // The library writes the converted text itself, and says so.
      {"convert - - --from utf-8 --to utf-8 < " + (dir / "f"), "qmhost: write '-': IOE_E_NOSPACE"},
  };
  for (const Case& c : cases) {
    // Standard error still reaches the test: the group's 2>&1 comes last.
    ToolRun run = qmtest::runTool("{ " QMHOST_TOOL_FILE, c.args + " > /dev/full; }");
    EXPECT_EQ(run.exitStatus, 1) << c.args;
    EXPECT_EQ(run.output.rfind(c.shown, 0), 0u) << c.args << "\n" << run.output;
  }
  ToolRun piped =
      qmtest::runTool("{ (" QMHOST_TOOL_FILE, "cat -e utf-8 " + (dir / "f") + "; echo \"exit $?\" >&2) | head -c 1; }");
  // head's byte and the status line reach the test by two ways, in either order.
  std::string rest = piped.output;
  const size_t status = rest.find("exit 141\n");
  ASSERT_NE(status, std::string::npos) << "killed by SIGPIPE, as the system's tools are: " << piped.output;
  rest.erase(status, std::string("exit 141\n").size());
  EXPECT_EQ(rest, "x") << piped.output;
}

TEST(Output, ListingAFileSaysItIsNoFolder) {
  qmtest::TempDir dir;
  qmtest::writeFile(dir / "f", "");
  ToolRun run = qmhost("ls " + (dir / "f"));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output, "qmhost: ls '" + (dir / "f") + "': not a folder\n");
}

}  // namespace
