// The command line every qmhost command shares: option forms, "--", help
// anywhere, unknown and repeated options, values and numbers checked.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using qmtest::qmhost;
using qmtest::ToolRun;

class Options : public testing::Test {
 protected:
  qmtest::TempDir dir_;
};

// Each row: the arguments ({f} stands for a file in the test's folder), the
// exit status, a text the output must show and one it must not.
struct Case {
  const char* args;
  int exitStatus;
  const char* shown;
  const char* notShown = nullptr;
};

std::string withFile(std::string args, const std::string& file) {
  for (size_t at; (at = args.find("{f}")) != std::string::npos;) args.replace(at, 3, file);
  return args;
}

TEST_F(Options, EveryFormAndEveryMistake) {
  qmtest::writeFile(dir_ / "text", "line\n");
  const Case cases[] = {
      // Both value forms, and short flags alone and clustered.
      {"open {f} --lock=shared", 0, "lock mode        2 shared"},
      {"open --lock shared {f}", 0, "lock mode        2 shared"},
      {"open {f} -b", 0, "buffered         1"},
      {"open {f} -bm", 0, "close            qmioeclose"},
      {"open {f} --buffered --methods", 0, "buffered         1"},
      {"open {f} --record-length=0", 0, "record length    0"},
      {"open {f} -e utf8", 0, "file encoding    20 utf-8"},
      {"open {f} -beutf8", 0, "file encoding    20 utf-8"},
      // Help anywhere, even after a mistake; not after "--".
      {"open --help", 0, "usage: qmhost open"},
      {"open {f} --colour blue -h", 0, "usage: qmhost open", "unknown option"},
      {"split -- --help", 0, "name       --help", "usage:"},
      {"split -- -b", 0, "name       -b"},
      {"split -5", 0, "name       -5"},  // a negative number is an operand
      // Unknown options say so, wherever they stand and whatever follows.
      {"open {f} --colour blue", 2, "unknown option --colour", "needs a value"},
      {"open {f} --colour", 2, "unknown option --colour", "needs a value"},
      {"open {f} -x", 2, "unknown option -x"},
      {"open {f} -bx", 2, "unknown option -x"},
      {"version --verbose", 2, "unknown option --verbose"},
      // Values: missing, not wanted, not valid.
      {"open {f} --lock", 2, "--lock needs a value"},
      {"open {f} --lock --access input", 2, "--lock needs a value"},
      {"open {f} --buffered=yes", 2, "--buffered takes no value"},
      {"open {f} --access sideways", 2, "valid: append, input, output, update"},
      {"open {f} --encoding klingon", 2, "utf-8"},
      // Repeated, in either spelling.
      {"open {f} --lock none --lock=shared", 2, "--lock is given more than once"},
      {"open {f} -b --buffered", 2, "given more than once"},
      // Numbers: whole, unsigned, and representable as a record length.
      {"open {f} --record-length 4294967296", 2, "bad value '4294967296' for --record-length"},
      {"open {f} --record-length 1073741808", 2, "from 0 to 1073741807"},
      {"open {f} --record-length -1", 2, "bad value '-1'"},
      {"open {f} --record-length 12a", 2, "bad value '12a'"},
      {"open {f} --record-length ''", 2, "bad value ''"},
      {"open {f} --record-length 99999999999999999999999", 2, "bad value"},
      {"open {f} --record-length 18446744073709551616", 2, "bad value"},  // 2^64 must not wrap to 0
      // Operands: too few, too many.
      {"open", 2, "needs PATH"},
      {"open {f} other", 2, "too many arguments"},
      {"build onlyone", 2, "too few arguments"},
      {"version extra", 2, "takes no arguments"},
  };
  for (const Case& c : cases) {
    const std::string args = withFile(c.args, dir_ / "text");
    ToolRun run = qmhost(args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << args << "\n" << run.output;
    EXPECT_TRUE(run.shows(c.shown)) << args << ": no '" << c.shown << "' in\n" << run.output;
    if (c.notShown != nullptr) {
      EXPECT_FALSE(run.shows(c.notShown)) << args << "\n" << run.output;
    }
    if (c.exitStatus == 2) {
      EXPECT_TRUE(run.shows("usage: qmhost ")) << args << "\n" << run.output;
    }
  }
}

TEST_F(Options, DoubleDashEndsTheOptions) {
  ToolRun run = qmhost("open --access output -- " + (dir_ / "--lock"));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(qmtest::readFile(dir_ / "--lock"), "");
}

TEST_F(Options, NamedValuesIgnoreCaseAndKnowTheUsualAliases) {
  qmtest::writeFile(dir_ / "text", "line\n");
  struct Alias {
    const char* given;
    const char* shown;
  };
  const Alias aliases[] = {
      {"UTF-8", "20 utf-8"},       {"utf8", "20 utf-8"},          {"Utf_8", "20 utf-8"},
      {"latin1", "62 os"},         {"ISO-8859-1", "62 os"},       {"latin9", "21 iso-8859-15"},
      {"cp1252", "22 windows-1252"}, {"utf16be", "24 utf-16be"},  {"UTF-16LE", "25 utf-16le"},
      {"utf32be", "26 utf-32be"},  {"utf32le", "27 utf-32le"},    {"QMChar", "27 utf-32le"},
      {"20", "20 utf-8"},
  };
  for (const Alias& alias : aliases) {
    ToolRun run = qmhost("open " + (dir_ / "text") + " --recfm stream --encoding " + alias.given);
    EXPECT_EQ(run.exitStatus, 0) << alias.given << "\n" << run.output;
    EXPECT_TRUE(run.shows(std::string("file encoding    ") + alias.shown)) << alias.given << "\n" << run.output;
  }
  EXPECT_TRUE(qmhost("open " + (dir_ / "text") + " --access INPUT --lock Exclusive").shows("3 exclusive"));
}

TEST(OptionsHelp, ListsTheValidValuesOfEveryOption) {
  ToolRun run = qmhost("open --help");
  EXPECT_EQ(run.exitStatus, 0);
  for (const char* value : {"append", "input", "output", "update", "variable", "binary", "stream", "none",
                            "shared", "exclusive", "wait", "utf-8", "iso-8859-15", "windows-1252", "ibm-1047",
                            "utf-16be", "utf-16le", "utf-32be", "utf-32le", "qmchar", "latin1", "iso-8859-1",
                            "--record-length N", "from 0 to 1073741807", "-b, --buffered", "-h, --help"})
    EXPECT_TRUE(run.shows(value)) << value << "\n" << run.output;
  // Every command has help of its own.
  for (const char* command : {"version", "expand", "split", "build", "open"}) {
    ToolRun help = qmhost(std::string(command) + " --help");
    EXPECT_EQ(help.exitStatus, 0) << command;
    EXPECT_TRUE(help.shows(std::string("usage: qmhost ") + command)) << help.output;
  }
}

}  // namespace
