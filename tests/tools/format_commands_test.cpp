// qmhost fmt and mktemp, as a user runs them.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using qmtest::qmhost;

// The tests here pass shell command lines to qmhost fmt and mktemp and compare the output and exit
// status. For fmt they cover conversions, argument order and refusals; for mktemp, the shape of
// the generated names and the option mixes it rejects.
TEST(FormatCommands, FmtTypesItsArgumentsByTheirDirectives) {
  // Rounding works on the stored binary value: 2.675 is held slightly below that, so %.2f gives
  // 2.67, while 2.5 is an exact tie and goes up to 3. In the positional row, %3$*4$d prints
  // argument 3 in the width given by argument 4, so 7 and 3 give two spaces and a 7. Directives
  // that are not accepted come back inside << >>, still with status 0.
  struct Case {
    const char* args;
    const char* output;
  } const cases[] = {
      {"fmt '%05d|%-4s|%c|%#x|%.2f'  -42 ab Z 255 2.675", "-0042|ab  |Z|0xff|2.67\n"},
      {"fmt '%lld %llu %o %X' -9223372036854775808 18446744073709551615 8 0xbeef",
       "-9223372036854775808 18446744073709551615 10 BEEF\n"},
      {"fmt '%2$s-%1$s|%3$*4$d|' a b 7 3", "b-a|  7|\n"},
      {"fmt '%*.*e|%g|%.0f' 10 2 123456 0.0001 2.5", "  1.23e+05|0.0001|3\n"},
      {"fmt '%hs and %s' bytes 'h\xc3\xa9'", "bytes and h\xc3\xa9\n"},
      {"fmt '100%' ", "100%\n"},
      {"fmt '%hd|%5%'", "<<%hd>>|<<%5%>>\n"},
  };
  for (const Case& c : cases) {
    const auto run = qmhost(c.args);
    EXPECT_EQ(run.exitStatus, 0) << c.args << "\n" << run.output;
    EXPECT_EQ(run.output, c.output) << c.args;
  }
  // A control character produced by the format is escaped on output.
  EXPECT_EQ(qmhost("fmt 'a%cb' \"$(printf '\\t')\"").output, "a\\tb\n");
}

TEST(FormatCommands, FmtRefusals) {
  auto run = qmhost("fmt '%d %d' 1");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(run.shows("the format reads 2 arguments, 1 given")) << run.output;
  run = qmhost("fmt '%f' x");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(run.shows("argument 1 'x' is not a number (for %f)")) << run.output;
  // Unlike the two mismatches above, a format that is itself refused ends with status 1 and a
  // library code.
  run = qmhost("fmt '%11$d' 1");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.shows("QM_E_BADFORMAT (0x803FC009)")) << run.output;
  run = qmhost("fmt '%.2147483647f' 1");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.shows("QM_E_BADPARM (0x803FC003)")) << run.output;
}

TEST(FormatCommands, MktempMakesNamesInBothForms) {
  qmtest::TempDir temp;
  auto run = qmhost("mktemp --prefix job_ --ext log " + temp.path());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  const std::string prefix = temp.path() + "/job_";
  // This must hold before going on, because the checks below measure from the end of the prefix.
  ASSERT_EQ(run.output.compare(0, prefix.size(), prefix), 0) << run.output;
  // Four hexadecimal digits of the process id, the first sequence number, the extension.
  EXPECT_EQ(run.output.size(), prefix.size() + 4 + 6 + 4 + 1) << run.output;
  // The four digits skipped here differ from process to process, so only the fixed rest is
  // compared.
  EXPECT_EQ(run.output.substr(prefix.size() + 4), "000001.log\n");
  run = qmhost("mktemp --util " + temp.path());
  EXPECT_EQ(run.exitStatus, 0);
  // The 13 is the length of "/NOX_util0001"; whatever follows it is left open.
  EXPECT_EQ(run.output.compare(0, temp.path().size() + 13, temp.path() + "/NOX_util0001"), 0) << run.output;
  run = qmhost("mktemp " + temp.path());
  EXPECT_EQ(run.output.compare(0, temp.path().size() + 4, temp.path() + "/tmp"), 0) << run.output;
  EXPECT_EQ(qmhost("mktemp --util --prefix p").exitStatus, 2);
  EXPECT_EQ(qmhost("mktemp a b").exitStatus, 2);
  // The command line is well formed, so the overlong name fails with status 1 instead of the usage
  // status 2.
  run = qmhost("mktemp --prefix " + std::string(1100, 'p'));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.shows("QM_E_TRUNCATED")) << run.output;
}

}  // namespace
