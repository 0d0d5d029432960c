// qmhost cat, write and convert, as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>
#include <iconv.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "qmhost/host.hpp"
#include "qmioe/file.h"
#include "qmioe/qmioe.h"
#include "support/extension_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using qmtest::qmhost;

class RecordCommands : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ / name; }
  // The names in the folder.
  std::set<std::string> names() const {
    std::set<std::string> found;
    DIR* stream = opendir(dir_.path().c_str());
    while (const dirent* entry = stream != nullptr ? readdir(stream) : nullptr)
      if (entry->d_name[0] != '.' || (entry->d_name[1] != '\0' && entry->d_name[1] != '.')) found.insert(entry->d_name);
    if (stream != nullptr) closedir(stream);
    return found;
  }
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

// What cat prints of a UTF-8 file, made from its records as the library
// delivers them converted into characters: each piece of a long line ends
// with a backslash, and a record that does not convert ends the output with
// the line and the byte where iconv stops in that line, or, where iconv
// takes the whole line, with the record length its character exceeds.
struct Printed {
  std::string output, message;
};

std::string whyNotConverted(const std::string& text, uint64_t line, uint32_t recordLength) {
  size_t start = 0;
  for (uint64_t n = 1; n < line; ++n) start = text.find('\n', start) + 1;
  const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
  std::string bytes = text.substr(start, end - start);
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  char* in = bytes.data();
  size_t inLeft = bytes.size();
  std::string out(4 * bytes.size() + 4, '\0');
  char* to = out.data();
  size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  if (inLeft == 0)
    return "line " + std::to_string(line) + ": a character is longer than the record length of " +
           std::to_string(recordLength) + " bytes";
  return "line " + std::to_string(line) + ", byte " + std::to_string(start + bytes.size() - inLeft) +
         ": not valid utf-8";
}

Printed convertedRecords(const std::string& path, uint32_t recordLength) {
  qmhost::Host host;
  IoeExtension* ext = qmtest::loadQmioe(host);
  Printed printed;
  if (ext == nullptr) return {"", "qmioe not loaded"};
  IoeOpenParams params{.access = IOE_ACCESS_INPUT, .buffered = 1, .recordLength = recordLength,
                       .lockMode = IOE_LOCK_DEFAULT, .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_QMCHAR};
  std::u32string name;
  for (unsigned char byte : path) name.push_back(byte);
  QMStatus status = QM_OK;
  IoeFile* file = ext->open(ext, reinterpret_cast<const QMChar*>(name.data()), static_cast<int32_t>(name.size()),
                            &params, 0, 0, "test", &status);
  if (file == nullptr) return {"", "not opened"};
  for (uint64_t line = 1;;) {
    void* data = nullptr;
    uint32_t length = recordLength;
    status = file->read(file, &data, &length, 0, nullptr);
    if (status == IOE_E_EOF) break;
    if (status != QM_OK && status != IOE_E_PARTIAL) {
      printed.message = "qmhost: cat '" + path + "': " + whyNotConverted(qmtest::readFile(path), line, recordLength) + "\n";
      break;
    }
    printed.output += qmhost::toUtf8(static_cast<const QMChar*>(data), length / sizeof(QMChar));
    printed.output += status == IOE_E_PARTIAL ? "\\\n" : "\n";
    line += status == QM_OK;
  }
  file->close(file);
  ext->destroy(ext);
  return printed;
}

// qmhost cat -e utf-8 of in into out; what it says on standard error.
qmtest::ToolRun catInto(const std::string& in, uint32_t recordLength, const std::string& out) {
  return qmtest::runTool("{ " QMHOST_TOOL_FILE,
                         "cat -e utf-8 --record-length " + std::to_string(recordLength) + " " + in + " > " + out + "; }");
}

// cat prints UTF-8 as it stands, once checked, and cuts long lines as the
// library cuts them when it converts: on whole characters, a mark at the
// start of a piece stepped over, CR LF split by a cut still one line end.
TEST_F(RecordCommands, CatOfUtf8IsWhatTheConvertedRecordsGive) {
  const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80", mark = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string contents;
    uint32_t recordLength;
  } cases[] = {
      {"a character cut by each piece", "a" + euro + euro + euro + "\n" + smile + smile + smile + "b\n", 4},
      {"one byte pieces of ASCII", "abc\r\nd\n", 1},
      {"a character longer than a piece", "a" + smile + "\n", 3},
      {"a mark after a cut", "ab" + euro + mark + "cdef\n", 4},
      {"a mark at the start of lines and of the file", mark + "x\n" + mark + "\n" + mark + "y", 4},
      {"two marks: one is stepped over", mark + mark + "x\n", 80},
      {"a mark that ends the file begins no line", "x\n" + mark, 80},
      {"a mark alone on the last line", "x\n" + mark + "\r\n", 80},
      {"a mark that ends the file after a piece", "abcd" + mark, 4},
      {"a mark after a piece, then the line end", "abcd" + mark + "\n", 4},
      {"CR LF just past a cut", "abc" + euro + "\r\n" + "abcd\r\n", 4},
      {"no line end at the end", "abcdefghij" + euro, 4},
      {"invalid in a later piece", "ok\nabc" + euro + "de\xFF" + "fg\n", 4},
      {"a surrogate", "ok\n\xED\xA0\x80\n", 80},
      {"cut at the end of the file", "ok\nab\xE2\x82", 80},
      {"cut at the end of a block of sixteen", "ok\n" + std::string(14, 'a') + "\xE2\x82", 80},
      {"cut before a block of ASCII", std::string(15, 'a') + "\xE2" + std::string(16, 'b') + "\n", 80},
      {"an overlong form", "\xC0\x80\n", 80},
      {"above U+10FFFF", "\xF4\x90\x80\x80\n", 80},
  };
  for (const Case& c : cases) {
    qmtest::writeFile(path("in"), c.contents);
    const Printed expected = convertedRecords(path("in"), c.recordLength);
    auto run = catInto(path("in"), c.recordLength, path("out"));
    EXPECT_EQ(run.output, expected.message) << c.what;
    EXPECT_EQ(run.exitStatus, expected.message.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(qmtest::readFile(path("out")), expected.output) << c.what;
  }
  // Random lines of characters of every length, CR, marks and now and then
  // a byte that is no UTF-8, in pieces of every size.
  std::mt19937 random(18);
  const std::string parts[] = {"a", "\xC3\xA9", euro, smile, "\r", "\n", "\r\n", mark};
  for (int round = 0; round < 40; ++round) {
    std::string contents;
    for (int i = 0; i < 200; ++i) contents += parts[random() % std::size(parts)];
    if (round % 4 == 3) contents.insert(random() % contents.size(), 1, '\xBF');
    const uint32_t recordLength = 1 + random() % 12;
    qmtest::writeFile(path("in"), contents);
    const Printed expected = convertedRecords(path("in"), recordLength);
    auto run = catInto(path("in"), recordLength, path("out"));
    EXPECT_EQ(run.output, expected.message) << round;
    EXPECT_EQ(qmtest::readFile(path("out")), expected.output) << round << " " << recordLength;
  }
}

// Long lines of characters of one to four bytes, checked sixteen bytes at a
// time: a fault of every kind at every place in a block (and at its edges)
// is found where the host's transcoder finds it, and nothing else is.
TEST_F(RecordCommands, CatChecksUtf8AsTheTranscoderDoes) {
  const std::string characters[] = {"a", "\xC3\xA9", "\xDF\xBF", "\xE2\x82\xAC", "\xEF\xBF\xBF", "\xED\x9F\xBF",
                                    "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80"};
  const std::string faults[] = {"\xED\xA0\x80",     "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xC0\xAF",
                                "\xC1\xBF",         "\xE0\x80\xAF", "\xE0\x9F\xBF",     "\xF0\x80\x80\xAF",
                                "\xF0\x8F\xBF\xBF", "\xF5\x80\x80\x80", "\xFF", "\x80", "\xBF\xBF",
                                "\xE2\x82",         "\xF0\x9F\x98",   "\xC3",                 "\xE2\x82\xAC\xAC"};
  std::mt19937 random(1818);
  for (int round = 0; round < 120; ++round) {
    std::string contents;
    for (int line = 0; line < 3; ++line) {
      for (uint32_t length = random() % 90; length > 0; --length) contents += characters[random() % std::size(characters)];
      contents += '\n';
    }
    // A fault anywhere but the line ends, or none; one file in five ends
    // in the middle of a character.
    if (round % 6 != 5) {
      size_t at = random() % contents.size();
      while (at > 0 && (static_cast<unsigned char>(contents[at]) & 0xC0) == 0x80) --at;
      contents.insert(at, faults[random() % std::size(faults)]);
    }
    if (round % 5 == 4) contents.pop_back(), contents += "\xF0\x9F";
    qmtest::writeFile(path("in"), contents);
    const Printed expected = convertedRecords(path("in"), 4096);
    auto run = catInto(path("in"), 4096, path("out"));
    EXPECT_EQ(run.output, expected.message) << round;
    EXPECT_TRUE(qmtest::readFile(path("out")) == expected.output) << round;
  }
}

TEST_F(RecordCommands, WriteAppendAndConvert) {
  auto run = qmhost("write -v " + path("w") + " -e utf-16be 'A\xF0\x9F\x98\x80' b");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "2 records written to '" + path("w") + "'\n");
  run = qmhost("write -v " + path("w") + " --append -e utf-16be < /dev/null");
  EXPECT_EQ(run.output, "0 records written to '" + path("w") + "'\n");
  run = qmhost("write " + path("w") + " --append -e utf-16be c");
  EXPECT_EQ(qmtest::readFile(path("w")), std::string("\xFE\xFF\0A\xD8\x3D\xDE\x00\0\n\0b\0\n\0c\0\n", 18));
  run = qmhost("convert " + path("w") + " " + path("u") + " --from utf-16be --to utf-8");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "") << "quiet on success";
  EXPECT_EQ(qmtest::readFile(path("u")), "\xEF\xBB\xBF" "A\xF0\x9F\x98\x80\nb\nc\n");
  // Standard input's lines, CR LF or LF.
  qmtest::writeFile(path("lines"), "x\r\ny\n");
  run = qmhost("write " + path("s") + " -e utf-8 < " + path("lines"));
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(qmtest::readFile(path("s")), "\xEF\xBB\xBF" "x\ny\n");
}

// Lines of standard input become records whatever their length or bytes:
// one that is not UTF-8 has U+FFFD for each byte that starts no character,
// in a UTF-8 file as in any other.
TEST_F(RecordCommands, WriteTakesAnyLineOfStandardInput) {
  const std::string longLine = std::string(70000, 'x') + "\xC3\xA9";
  struct Case {
    const char* what;
    std::string input, args, file;
  } cases[] = {
      {"a line longer than a block", longLine + "\n" + "z", "-e utf-8 --record-length 70002",
       "\xEF\xBB\xBF" + longLine + "\nz\n"},
      {"bytes that are no UTF-8", "a\xFF\xE2\x82\n\r\n\n", "-e utf-8",
       "\xEF\xBB\xBF" "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n\n\n"},
      {"the same in UTF-16", "a\xFF\n", "-e utf-16le", std::string("\xFF\xFE" "a\0\xFD\xFF\n\0", 8)},
      {"a stream keeps each LF", "a\xFF\nb", "-e utf-8 --recfm stream", "\xEF\xBB\xBF" "a\xEF\xBF\xBD\nb\n"},
  };
  for (const Case& c : cases) {
    qmtest::writeFile(path("lines"), c.input);
    auto run = qmhost("write " + path("w") + " " + c.args + " < " + path("lines"));
    EXPECT_EQ(run.exitStatus, 0) << c.what << "\n" << run.output;
    EXPECT_TRUE(qmtest::readFile(path("w")) == c.file) << c.what;
  }
}

TEST_F(RecordCommands, FailuresAndBadUsage) {
  auto run = qmhost("cat " + path("missing"));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.shows("IOE_E_NOTFOUND")) << run.output;
  qmtest::writeFile(path("bad"), "ab\xE2\n");
  run = qmhost("convert " + path("bad") + " " + path("out") + " --from utf-8 --to utf-16le");
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_TRUE(run.shows(": line 1, byte 2: not valid utf-8\n")) << run.output;
  // A character the file's encoding does not have.
  run = qmhost("write " + path("latin") + " -e os x 'x\xF0\x9F\x98\x80'");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.shows("qmhost: write '" + path("latin") + "': line 2: cannot be written in os\n")) << run.output;
  EXPECT_EQ(qmhost("convert " + path("bad")).exitStatus, 2);
  EXPECT_EQ(qmhost("cat " + path("bad") + " --record-length 0").exitStatus, 2);
}

// A line is converted a piece at a time: its length takes no memory, and
// the file comes out as iconv gives it (no line end is added).
TEST_F(RecordCommands, ConvertTakesALineOfAnyLength) {
  const size_t kLong = 24u << 20;
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"one long line", std::string(kLong, 'a'), "\xFF\xFE" + [&] {
         std::string wide;
         for (size_t i = 0; i < kLong; ++i) wide.append("a\0", 2);
         return wide;
       }()},
      // The CR at the end of one piece (of 128 KiB), the LF at the start of
      // the next.
      {"CR LF split", std::string(131071, 'x') + "\r\ny\r", "\xFF\xFE" + [] {
         std::string wide;
         for (int i = 0; i < 131071; ++i) wide.append("x\0", 2);
         return wide + std::string("\n\0y\0\r\0", 6);
       }()},
      {"CR LF within a piece", "a\r\nb\r\nc\r\nd\r\n", std::string("\xFF\xFE" "a\0\n\0b\0\n\0c\0\n\0d\0\n\0", 18)},
  };
  // The address space the plain build may use: far less than the long
  // line's characters would take (the sanitizer's shadow needs more).
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit;
#else
  const std::string limit = "ulimit -v 98304 && ";
#endif
  for (const Case& c : cases) {
    qmtest::writeFile(path("in"), c.in);
    auto run = qmtest::runTool(limit + QMHOST_TOOL_FILE,
                               "convert " + path("in") + " " + path("out") + " --from latin1 --to utf-16le");
    EXPECT_EQ(run.exitStatus, 0) << c.what << "\n" << run.output;
    EXPECT_EQ(run.output, "") << "quiet, and no progress off a terminal";
    EXPECT_TRUE(qmtest::readFile(path("out")) == c.out) << c.what;
  }
}

// A convert that fails leaves OUT as it was, no work file behind, and says
// where in IN it stopped and why.
TEST_F(RecordCommands, AFailedConvertKeepsOutAndSaysWhere) {
  struct Case {
    std::string in;
    const char *from, *to, *why;
  } cases[] = {
      {"one\ntwo\nab\xE2\n", "utf-8", "utf-16le", "line 3, byte 10: not valid utf-8"},
      {std::string(100000, 'a') + "\n\xFF", "utf-8", "utf-16le", "line 2, byte 100001: not valid utf-8"},
      // Pieces (of 128 KiB) of characters of four bytes before the piece
      // that fails.
      {[] {
         std::string smiles;
         for (int i = 0; i < 32768; ++i) smiles += "\xF0\x9F\x98\x80";
         return smiles;
       }() + "\n\xFF",
       "utf-8", "utf-16le", "line 2, byte 131073: not valid utf-8"},
      // A piece of characters of every width before the one that fails, its
      // last character one of two bytes: the failure is looked for from the
      // piece's end, which its widths tell.
      {"\xE0\xA0\x80" "\xF0\x90\x80\x80" + std::string(131072 - 9, 'a') + "\xC3\xA9" + "\n\xFF", "utf-8",
       "utf-16le", "line 2, byte 131073: not valid utf-8"},
      {[] {
         std::string units("\x00\xD8\x00\xDC", 4);
         for (int i = 0; i < 65533; ++i) units.append("a\0", 2);
         return units + std::string("\xE9\0\n\0\0\xDC", 6);
       }(),
       "utf-16le", "utf-8", "line 2, byte 131074: not valid utf-16le"},
      {[] {
         std::string smiles;
         for (int i = 0; i < 3 * 16384; ++i) smiles.append("\x3D\xD8\x00\xDE", 4);
         return smiles + std::string("\n\0\0\xDC", 4);
       }(),
       "utf-16le", "utf-8", "line 2, byte 196610: not valid utf-16le"},
      {"one\nx\xF0\x9F\x98\x80\n", "utf-8", "os", "line 2, byte 5: cannot be written in os"},
      {"ok\nh\xC3\xA9\n", "utf-8", "ascii", "line 2, byte 4: cannot be written in ascii"},
      {"a\n\n\xE9", "ascii", "utf-8", "line 3, byte 3: not valid ascii"},
      // UTF-16 read as UTF-32: no character at all.
      {std::string("\xFF\xFE" "a\0\n\0", 6), "utf-32le", "utf-8", "line 1, byte 0: not valid utf-32le"},
  };
  for (const Case& c : cases) {
    qmtest::writeFile(path("in"), c.in);
    qmtest::writeFile(path("out"), "keep\n");
    auto run = qmhost("convert " + path("in") + " " + path("out") + " --from " + c.from + " --to " + c.to);
    EXPECT_EQ(run.exitStatus, 1) << c.why;
    EXPECT_EQ(run.output, "qmhost: convert '" + path("in") + "': " + c.why + "\n");
    EXPECT_EQ(qmtest::readFile(path("out")), "keep\n") << c.why;
    EXPECT_EQ(names(), (std::set<std::string>{"in", "out"})) << c.why;
  }
  // A convert that succeeds replaces OUT and keeps its permissions.
  qmtest::writeFile(path("in"), "new\n");
  ASSERT_EQ(chmod(path("out").c_str(), 0640), 0);
  EXPECT_EQ(qmhost("convert " + path("in") + " " + path("out") + " --from utf-8 --to utf-8").output, "");
  EXPECT_EQ(qmtest::readFile(path("out")), "\xEF\xBB\xBFnew\n");
  struct stat info {};
  ASSERT_EQ(stat(path("out").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // A link as OUT is written through: the file it names gets the text.
  ASSERT_EQ(symlink(path("out").c_str(), path("link").c_str()), 0);
  EXPECT_EQ(qmhost("convert " + path("in") + " " + path("link") + " --from utf-8 --to latin1").output, "");
  EXPECT_EQ(qmtest::readFile(path("out")), "new\n");
  struct stat link {};
  ASSERT_EQ(lstat(path("link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
  ASSERT_EQ(unlink(path("link").c_str()), 0);
  // IN is read whole before OUT takes its place: a file converts into itself.
  EXPECT_EQ(qmhost("convert " + path("out") + " " + path("out") + " --from utf-8 --to utf-16be").output, "");
  EXPECT_EQ(qmtest::readFile(path("out")), std::string("\xFE\xFF\0n\0e\0w\0\n", 10));
}

// "-" is standard input or output; the data are all that is printed.
TEST_F(RecordCommands, StandardInputAndOutput) {
  qmtest::writeFile(path("in"), "caf\xC3\xA9\r\n");
  struct Case {
    std::string args;
    std::string output;
  } cases[] = {
      {"convert - - --from utf-8 --to utf-16le < " + path("in"), std::string("\xFF\xFE" "c\0a\0f\0\xE9\0\n\0", 12)},
      {"convert " + path("in") + " /dev/stdout --from utf-8 --to latin1", "caf\xE9\n"},
      {"cat - -e utf-8 < " + path("in"), "caf\xC3\xA9\n"},
      {"write - -e utf-16be a", std::string("\xFE\xFF\0a\0\n", 6)},
  };
  for (const Case& c : cases) {
    // Standard error goes into the file too: nothing but the data may.
    auto run = qmhost(c.args + " > " + path("got"));
    EXPECT_EQ(run.exitStatus, 0) << c.args;
    EXPECT_TRUE(qmtest::readFile(path("got")) == c.output) << c.args << "\n" << qmtest::readFile(path("got"));
  }
}

// UTF-16 and UTF-32 read in the order their mark says, big-endian without
// one, and written little-endian with a mark.
TEST_F(RecordCommands, MarkedUtfEncodings) {
  struct Case {
    const char* encoding;
    std::string bytes;
  } cases[] = {
      {"utf-16", std::string("\xFF\xFE" "a\0\n\0", 6)},
      {"utf-16", std::string("\xFE\xFF\0a\0\n", 6)},
      {"utf-16", std::string("\0a\0\n", 4)},
      {"utf-32", std::string("\xFF\xFE\0\0" "a\0\0\0\n\0\0\0", 12)},
      {"utf-32", std::string("\0\0\xFE\xFF\0\0\0a\0\0\0\n", 12)},
      {"utf-32", std::string("\0\0\0a\0\0\0\n", 8)},
  };
  for (const Case& c : cases) {
    qmtest::writeFile(path("in"), c.bytes);
    auto run = qmhost("cat " + path("in") + " -e " + c.encoding);
    EXPECT_EQ(run.output, "a\n") << c.encoding << " " << c.bytes.size();
  }
  qmhost("write " + path("w16") + " -e utf-16 a");
  EXPECT_EQ(qmtest::readFile(path("w16")), std::string("\xFF\xFE" "a\0\n\0", 6));
  qmhost("convert " + path("w16") + " " + path("w32") + " --from utf-16 --to utf-32");
  EXPECT_EQ(qmtest::readFile(path("w32")), std::string("\xFF\xFE\0\0" "a\0\0\0\n\0\0\0", 12));
}

// Without an encoding the file side follows the locale's character set.
TEST_F(RecordCommands, TheDefaultEncodingFollowsTheLocale) {
  qmtest::writeFile(path("in"), "caf\xC3\xA9\n");
  auto run = qmtest::runTool("LC_ALL=C.UTF-8 " QMHOST_TOOL_FILE, "cat " + path("in"));
  EXPECT_EQ(run.output, "caf\xC3\xA9\n");
  run = qmtest::runTool("LC_ALL=C.UTF-8 " QMHOST_TOOL_FILE,
                        "convert " + path("in") + " " + path("out") + " --to latin1");
  EXPECT_EQ(qmtest::readFile(path("out")), "caf\xE9\n");
}

TEST_F(RecordCommands, MessagesNameTheCause) {
  qmtest::writeFile(path("in"), "x\n");
  // UTF-32 read as it stands: a surrogate is no character.
  qmtest::writeFile(path("in32"), std::string("a\0\0\0\n\0\0\0b\0\0\0\0\xD8\0\0\n\0\0\0", 20));
  qmtest::writeFile(path("bad8"), "ok\nab\xE2\n");
  struct Case {
    std::string args;
    int exitStatus;
    std::string output;
  } cases[] = {
      {"cat " + dir_.path(), 1, "qmhost: cat '" + dir_.path() + "': is a folder\n"},
      {"convert " + dir_.path() + " " + path("out"), 1, "qmhost: convert '" + dir_.path() + "': is a folder\n"},
      {"convert " + path("in") + " " + path("out") + " --from 999", 2,
       "qmhost: unknown encoding 999 ('qmhost convert --help' lists them)\n"},
      {"cat " + path("in") + " -e 999", 2, "qmhost: unknown encoding 999 ('qmhost cat --help' lists them)\n"},
      {"cat " + path("in32") + " -e utf-32le", 1,
       "qmhost: cat '" + path("in32") + "': line 2, byte 12: not valid utf-32le\na\n"},
      // A stream's reads are not lines: the line is found from the bytes.
      {"cat " + path("bad8") + " -e utf-8 --recfm stream", 1,
       "qmhost: cat '" + path("bad8") + "': line 2, byte 5: not valid utf-8\n"},
      // Standard input cannot be read again: the line alone.
      {"cat - -e utf-8 < " + path("bad8"), 1, "qmhost: cat '-': line 2: not valid utf-8\nok\n"},
  };
  for (const Case& c : cases) {
    auto run = qmhost(c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.args;
    EXPECT_EQ(run.output, c.output) << c.args;
  }
}

}  // namespace
