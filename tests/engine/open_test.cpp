// qmioeopen: argument and parameter checks, defaults, the byte-order mark,
// the information block and the transcoding set-up.
#include <unistd.h>

#include "engine/engine_fixture.h"

namespace {

using qmtest::EngineTest;
using qmtest::OpenOptions;

// Opens files through the extension's open slot and compares the resulting IoeFile, or the
// refusal, with tables of expected values. Successful opens end in closeAndCheck, which also
// compares the host's census with the one taken before the test; refused ones go through
// expectRefused, which makes the same comparison without a file to close. The name here is the key
// under which the accounting counts the pools made for files, so the tests can tell an open
// refused before its pool from one that had to clean up.
constexpr const char* kFilePool = "qmioe%d";

class OpenTest : public EngineTest {
 protected:
  // Expects a refused open that created nothing, or left nothing behind.
  void expectRefused(IoeFile* file, QMStatus status, QMStatus expected) {
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(status, expected) << ioe_status_name(status) << " instead of " << ioe_status_name(expected);
    // Holds both for an open refused before it made a pool, with 0 and 0, and for one that made a
    // pool and destroyed it again, with 1 and 1. Tests that need the stricter case check for 0
    // themselves.
    EXPECT_EQ(host().accounting().poolsCreated(kFilePool), host().accounting().poolsDestroyed(kFilePool));
    expectBaseline();
  }
  // Asks the service for the width, so the expected buffer sizes follow its answers and are not
  // fixed numbers in the tests.
  int8_t width(uint32_t encoding) {
    QMEncodingInfo info{};
    QMNls* nls = host().nls();
    EXPECT_EQ(nls->GetEncodingInfo(nls, encoding, &info), QM_OK);
    return info.maxBytesPerChar;
  }
};

// The other tests call through the slot, so this check is what ties their results to qmioeopen.
TEST_F(OpenTest, TheExtensionOpensThroughItsOpenSlot) { EXPECT_EQ(ext()->open, &qmioeopen); }

// Missing parameters give IOE_E_FAILED, while a bad path gives IOE_E_BADARG. The row with 1025
// characters only claims that length for the ordinary path, so the length has to be refused before
// the characters are read.
TEST_F(OpenTest, MissingArgumentsAreReportedAsFailures) {
  std::u32string name = qmtest::qm(path("f"));
  IoeOpenParams params = qmtest::makeParams({});
  struct Case {
    const char* what;
    const QMChar* path;
    int32_t length;
    IoeOpenParams* params;
    QMStatus expected;
  } cases[] = {
      {"null path", nullptr, 4, &params, IOE_E_BADARG},
      {"empty path", qmtest::units(name), 0, &params, IOE_E_BADARG},
      {"negative length", qmtest::units(name), -1, &params, IOE_E_BADARG},
      {"null parameters", qmtest::units(name), static_cast<int32_t>(name.size()), nullptr, IOE_E_FAILED},
      {"1025 characters", qmtest::units(name), 1025, &params, IOE_E_NAMETOOLONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QMStatus status = 0;
    IoeFile* file = ext()->open(ext(), c.path, c.length, c.params, 0, 0, nullptr, &status);
    expectRefused(file, status, c.expected);
    EXPECT_EQ(host().accounting().poolsCreated(kFilePool), 0u) << "refused before any pool";
  }
}

// With nowhere to report a status, the open returns null even for good arguments. The second call
// leaves out everything but the extension and must not get as far as using the other null
// pointers.
TEST_F(OpenTest, WithoutStatusPointerNothingHappens) {
  std::u32string name = qmtest::qm(path("f"));
  IoeOpenParams params = qmtest::makeParams({});
  EXPECT_EQ(ext()->open(ext(), qmtest::units(name), qmtest::length(name), &params, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(ext()->open(ext(), nullptr, 0, nullptr, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(host().accounting().poolsCreated(kFilePool), 0u);
  EXPECT_NE(::access(path("f").c_str(), F_OK), 0) << "no file was created";
  expectBaseline();
}

TEST_F(OpenTest, PathOf1024CharactersIsAcceptedAndPublished) {
  // Folders of 200 characters, then a file name that makes exactly 1024.
  std::string name = dir_.path();
  const std::string folder(200, 'd');
  // The margin of 10 keeps the last name usable. If the temporary folder's path has 20 characters,
  // the loop stops at 824, since 824 + 201 is not below 1014; the rest is then 1024 - 824 - 1 =
  // 199. In general the loop leaves between 10 and 210 characters for the file name, below the
  // usual limit of 255 for one name.
  while (name.size() + 1 + folder.size() < 1024 - 10) {
    name.append(1, '/').append(folder);
    ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
  }
  const size_t rest = 1024 - name.size() - 1;
  name.append(1, '/').append(rest, 'f');
  ASSERT_EQ(name.size(), 1024u);
  IoeFile* file = openOk(name, {});
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->infoPathLength, 1024u);
  EXPECT_EQ(qmtest::utf8(file->infoPath, file->infoPathLength), name);
  EXPECT_EQ(qmtest::utf8(file->pathCopy, file->pathLength), name);
  closeAndCheck(file);
  // A size of 0 also proves that the file exists under the full name, because fileSize returns all
  // ones when stat fails.
  EXPECT_EQ(qmtest::fileSize(name), 0u);
}

// The rows named "before" set two bad values at once, and the status tells which check came first:
// access 9 with lock 9 gives IOE_E_BADACCESS. Together they fix the order buffered, format, aux,
// lock, with access ahead of lock. Callers see these statuses, so reordering the checks changes
// behaviour.
TEST_F(OpenTest, ParametersOutOfRangeAreRefusedInOrder) {
  struct Case {
    const char* what;
    void (*change)(IoeOpenParams&);
    QMStatus expected;
  } cases[] = {
      {"access 4", [](IoeOpenParams& p) { p.access = 4; }, IOE_E_BADACCESS},
      {"access all ones", [](IoeOpenParams& p) { p.access = 0xFFFFFFFF; }, IOE_E_BADACCESS},
      {"buffered 2", [](IoeOpenParams& p) { p.buffered = 2; }, IOE_E_BADBUFFERING},
      {"format 5", [](IoeOpenParams& p) { p.recordFormat = 5; }, IOE_E_BADRECFM},
      {"format 2", [](IoeOpenParams& p) { p.recordFormat = 2; }, IOE_E_BADRECFM},
      {"aux 2", [](IoeOpenParams& p) { p.auxFlag = 2; }, IOE_E_BADAUXFLAG},
      {"lock 5", [](IoeOpenParams& p) { p.lockMode = 5; }, IOE_E_BADLOCKMODE},
      {"access before lock", [](IoeOpenParams& p) { p.access = 9, p.lockMode = 9; }, IOE_E_BADACCESS},
      {"buffered before format", [](IoeOpenParams& p) { p.buffered = 3, p.recordFormat = 7; }, IOE_E_BADBUFFERING},
      {"format before aux", [](IoeOpenParams& p) { p.recordFormat = 6, p.auxFlag = 6; }, IOE_E_BADRECFM},
      {"aux before lock", [](IoeOpenParams& p) { p.auxFlag = 2, p.lockMode = 8; }, IOE_E_BADAUXFLAG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh valid parameters, so a bad value from one row cannot cause the
    // refusal of the next.
    IoeOpenParams params = qmtest::makeParams({});
    c.change(params);
    QMStatus status = 0;
    IoeFile* file = open(path("refused"), params, &status);
    expectRefused(file, status, c.expected);
    EXPECT_NE(::access(path("refused").c_str(), F_OK), 0) << "refused before the system open";
  }
}

// A zero file encoding becomes QM_ENC_OS. A zero data encoding becomes QM_ENC_QMCHAR for variable
// files and QM_ENC_OS for stream files, so the third row ends with equal encodings and no
// transcoder. Otherwise a transcoder is made for each direction the access allows: input reads,
// output writes, update does both. Binary files ignore the words given and report 0 for both.
TEST_F(OpenTest, EncodingDefaultsAndTranscoders) {
  qmtest::writeFile(path("in"), "");
  struct Case {
    uint32_t format, access, fileWord, dataWord;
    uint32_t fileEncoding, dataEncoding;
    bool in, out;
  } cases[] = {
      {IOE_RECFM_VARIABLE, IOE_ACCESS_OUTPUT, 0, 0, QM_ENC_OS, QM_ENC_QMCHAR, false, true},
      {IOE_RECFM_VARIABLE3, IOE_ACCESS_INPUT, QM_ENC_UTF8, 0, QM_ENC_UTF8, QM_ENC_QMCHAR, true, false},
      {IOE_RECFM_STREAM, IOE_ACCESS_OUTPUT, 0, 0, QM_ENC_OS, QM_ENC_OS, false, false},
      {IOE_RECFM_STREAM, IOE_ACCESS_UPDATE, QM_ENC_UTF16LE, QM_ENC_UTF8, QM_ENC_UTF16LE, QM_ENC_UTF8, true, true},
      {IOE_RECFM_STREAM, IOE_ACCESS_APPEND, QM_ENC_UTF8, QM_ENC_UTF8, QM_ENC_UTF8, QM_ENC_UTF8, false, false},
      {IOE_RECFM_BINARY, IOE_ACCESS_UPDATE, QM_ENC_UTF8, QM_ENC_QMCHAR, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " access " << c.access << " words " << c.fileWord
                                    << "/" << c.dataWord);
    OpenOptions options{.access = c.access, .recordFormat = c.format, .fileEncoding = c.fileWord, .dataEncoding = c.dataWord};
    // Input needs a file that already exists, hence the empty one written above; the other
    // accesses use a separate file so that they cannot alter it.
    IoeFile* file = openOk(c.access == IOE_ACCESS_INPUT ? path("in") : path("out"), options);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileEncoding, c.fileEncoding);
    EXPECT_EQ(file->dataEncoding, c.dataEncoding);
    EXPECT_EQ(file->inTranscoder != nullptr, c.in);
    EXPECT_EQ(file->outTranscoder != nullptr, c.out);
    // One buffer serves both directions, so it must exist as soon as either transcoder does.
    EXPECT_EQ(file->xlateBuffer != nullptr, c.in || c.out);
    closeAndCheck(file);
  }
}

// File and data encoding are the same in each row, which shows that the mark depends on the file
// encoding and not on transcoding.
TEST_F(OpenTest, ByteOrderMarkOfTheFileEncoding) {
  struct Case {
    uint32_t encoding, options;
    std::string mark;
    uint32_t optionsAfter;
  } cases[] = {
      {QM_ENC_UTF8, 0, "\xEF\xBB\xBF", 0},
      {QM_ENC_UTF16BE, 0, "\xFE\xFF", 0},
      {QM_ENC_UTF16LE, 0, "\xFF\xFE", 0},
      {QM_ENC_UTF32BE, 0, std::string("\0\0\xFE\xFF", 4), 0},
      {QM_ENC_QMCHAR, 0, std::string("\xFF\xFE\0\0", 4), 0},
      {QM_ENC_UTF8, IOE_OPEN_NOBOM, "\xEF\xBB\xBF", IOE_OPEN_NOBOM},
      // Without a mark the option is meaningless and is cleared.
      {21, IOE_OPEN_NOBOM, "", 0},
      {QM_ENC_OS, IOE_OPEN_NOBOM | 0x100, "", 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "encoding " << c.encoding);
    OpenOptions options{.recordFormat = IOE_RECFM_STREAM,
                  .fileEncoding = c.encoding,
                  .dataEncoding = c.encoding,
                  .optionFlags = IOE_OPEN_OSPATH | c.options};
    IoeFile* file = openOk(path("bom"), options);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->bomLength, c.mark.size());
    // Compared by length, because the four-byte marks contain zero bytes that would end a C string
    // early.
    EXPECT_EQ(qmtest::bytesOf(file->bom, file->bomLength), c.mark);
    // The flag is 1 even in the row with IOE_OPEN_NOBOM: the open records the mark and keeps the
    // option bit, and does not itself settle whether the mark is used.
    EXPECT_EQ(file->bomPending, c.mark.empty() ? 0 : 1);
    // Only the one option bit may be cleared. In the last row IOE_OPEN_NOBOM goes while 0x100
    // stays, so the flags must be masked and not reset.
    EXPECT_EQ(file->optionFlags, IOE_OPEN_OSPATH | c.optionsAfter);
    closeAndCheck(file);
  }
  // Binary files have no encoding and so no mark.
  IoeFile* file = openOk(path("bin"), {.fileEncoding = QM_ENC_UTF8, .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_NOBOM});
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->bomLength, 0u);
  EXPECT_EQ(file->optionFlags, IOE_OPEN_OSPATH);
  closeAndCheck(file);
}

// The caller's word count is clamped to the range 0 to 32: 40 is kept as 32 and -3 as 0, and
// neither makes the open fail.
TEST_F(OpenTest, InformationBlockReportsTheValidatedParameters) {
  struct Case {
    int32_t count;
    uint32_t kept;
  } cases[] = {{5, 5}, {32, 32}, {40, 32}, {-3, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    IoeOpenParams params = qmtest::makeParams(
        {.access = IOE_ACCESS_UPDATE, .buffered = 1, .recordLength = 77, .lockMode = IOE_LOCK_EXCLUSIVE, .auxFlag = 1});
    // All words are filled whatever the count is. With a count of 5, word 5 holds 0xC0DE0005 in
    // the parameters but must be 0 in the information block, so only counted words may be copied.
    for (uint32_t i = 0; i < IOE_CALLER_WORDS; ++i) params.callerWords[i] = 0xC0DE0000 + i;
    params.callerWordCount = c.count;
    QMStatus status = 1;
    IoeFile* file = open(path("info"), params, &status, "opener");
    ASSERT_EQ(status, QM_OK);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->eyecatcher, QMIOE_EYECATCHER);
    // Checks the bytes as they lie in memory, which the comparison of the integer above does not
    // show.
    EXPECT_EQ(std::memcmp(&file->eyecatcher, "nevo", 4), 0);
    EXPECT_EQ(file->infoAccess, IOE_ACCESS_UPDATE);
    // The parameters ask for buffering, so both the working field and the published one must show
    // the corrected value instead of the request.
    EXPECT_EQ(file->infoBuffered, 0u) << "update files are never buffered";
    EXPECT_EQ(file->buffered, 0u);
    EXPECT_EQ(file->infoRecordLength, 77u);
    EXPECT_EQ(file->infoReserved, 0u);
    EXPECT_EQ(file->infoRecordFormat, IOE_RECFM_BINARY);
    EXPECT_EQ(file->infoAuxFlag, 1u);
    EXPECT_EQ(file->infoLockMode, IOE_LOCK_EXCLUSIVE);
    EXPECT_EQ(file->infoCallerWordCount, c.kept);
    EXPECT_EQ(file->callerWordCount, c.kept);
    for (uint32_t i = 0; i < c.kept; ++i) EXPECT_EQ(file->infoCallerWords[i], 0xC0DE0000 + i);
    for (uint32_t i = c.kept; i < IOE_CALLER_WORDS; ++i) EXPECT_EQ(file->infoCallerWords[i], 0u);
    EXPECT_EQ(qmtest::utf8(file->infoPath, file->infoPathLength), path("info"));
    EXPECT_EQ(file->extension, ext());
    // The path belongs to the file's own pool, so it lives as long as the file does.
    EXPECT_EQ(file->pathPool, file->pool);
    EXPECT_EQ(file->nls, ext()->nls);
    EXPECT_EQ(file->osEncoder, ext()->osEncoder);
    EXPECT_EQ(file->osDecoder, ext()->osDecoder);
    EXPECT_EQ(file->close, &qmioeclose);
    closeAndCheck(file);
  }
}

// The flags are an argument of the open, separate from the parameter block. Update access with two
// different encodings is chosen because it is what makes both transcoders, so one open can check
// all three places.
TEST_F(OpenTest, FlagsReachThePoolAndTheTranscoders) {
  qmtest::writeFile(path("f"), "");
  const uint32_t flags = 0x00A5005Au;
  QMStatus status = 1;
  IoeFile* file = open(path("f"),
                       qmtest::makeParams({.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_STREAM,
                                           .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_QMCHAR}),
                       &status, nullptr, flags);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(host().accounting().pool(file->pool).flags, flags);
  ASSERT_NE(file->inTranscoder, nullptr);
  ASSERT_NE(file->outTranscoder, nullptr);
  EXPECT_EQ(host().accounting().transcoderFlags(file->inTranscoder), flags);
  EXPECT_EQ(host().accounting().transcoderFlags(file->outTranscoder), flags);
  closeAndCheck(file);
}

TEST_F(OpenTest, NameIsCopiedWithItsTerminator) {
  char name[] = "opener's name";
  QMStatus status = 1;
  IoeFile* file = open(path("named"), qmtest::makeParams({}), &status, name);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(file->name, nullptr);
  EXPECT_NE(file->name, name);
  // Changing the caller's buffer after the open shows that the file holds its own copy. The
  // comparison then covers sizeof name, 14 bytes, which are the 13 characters and the terminator.
  name[0] = 'X';
  EXPECT_EQ(std::memcmp(file->name, "opener's name", sizeof name), 0);
  closeAndCheck(file);

  // Without a name the field stays null, so code that uses it has to expect that.
  file = open(path("named"), qmtest::makeParams({}), &status, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->name, nullptr);
  closeAndCheck(file);
}

// The two directions differ for the same pair of encodings. Output gets a transcoder because the
// encoding numbers differ, while input goes by the service's answer and gets none.
TEST_F(OpenTest, OutputTranscoderIsMadeEvenWhenTheServiceSaysNoneIsNeeded) {
  // With encoding 62 being ISO-8859-15 the service sees 21 and 62 as one.
  ASSERT_TRUE(host().setOsEncoding("ISO-8859-15"));
  qmtest::writeFile(path("in"), "x");
  OpenOptions options{.recordFormat = IOE_RECFM_STREAM, .fileEncoding = 21, .dataEncoding = QM_ENC_OS};
  IoeFile* out = openOk(path("out"), options);
  ASSERT_NE(out, nullptr);
  EXPECT_NE(out->outTranscoder, nullptr);
  EXPECT_EQ(out->inTranscoder, nullptr);
  closeAndCheck(out);

  options.access = IOE_ACCESS_INPUT;
  IoeFile* in = openOk(path("in"), options);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->inTranscoder, nullptr);
  // With no transcoder there is nothing to convert into, so size and pointer must both be empty; a
  // size without a buffer would mislead code that trusts it.
  EXPECT_EQ(in->xlateBufferSize, 0u);
  EXPECT_EQ(in->xlateBuffer, nullptr);
  closeAndCheck(in);
}

// Input needs the data encoding's width times the record length, output the file encoding's width
// times it, and update or direct input the larger of the two. A variable file that is written adds
// room for the longest line end, three line feeds: 3 bytes in a one-byte encoding or UTF-8, and 3
// * 2 = 6 in UTF-16. The comparison is exact, so a buffer that is merely large enough fails as
// well.
TEST_F(OpenTest, TranscodingBufferHoldsARecordInTheWidestEncoding) {
  qmtest::writeFile(path("in"), "");
  const uint32_t rl = 100;
  struct Case {
    const char* what;
    OpenOptions options;
    int64_t expected;
  } cases[] = {
      {"stream input", {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_STREAM, .recordLength = rl,
                        .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_QMCHAR},
       int64_t{width(QM_ENC_QMCHAR)} * rl},
      {"variable output", {.access = IOE_ACCESS_OUTPUT, .recordFormat = IOE_RECFM_VARIABLE, .recordLength = rl,
                           .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_QMCHAR},
       int64_t{width(QM_ENC_UTF8)} * rl + 3},
      {"variable update", {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_VARIABLE, .recordLength = rl,
                           .fileEncoding = QM_ENC_UTF16LE, .dataEncoding = QM_ENC_QMCHAR},
       std::max(width(QM_ENC_QMCHAR), width(QM_ENC_UTF16LE)) * int64_t{rl} + 6},
      {"direct stream input", {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_STREAM, .recordLength = rl,
                               .fileEncoding = QM_ENC_QMCHAR, .dataEncoding = QM_ENC_UTF8,
                               .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT},
       std::max(width(QM_ENC_QMCHAR), width(QM_ENC_UTF8)) * int64_t{rl}},
      // Encodings of different widths: the buffer takes the larger need,
      // whichever direction has it.
      {"update, wider data", {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_STREAM, .recordLength = rl,
                              .fileEncoding = QM_ENC_OS, .dataEncoding = QM_ENC_UTF8},
       int64_t{width(QM_ENC_UTF8)} * rl},
      {"update, wider file", {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_STREAM, .recordLength = rl,
                              .fileEncoding = QM_ENC_UTF8, .dataEncoding = 21},
       int64_t{width(QM_ENC_UTF8)} * rl},
      {"variable update, wider data",
       {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_VARIABLE, .recordLength = rl,
        .fileEncoding = QM_ENC_OS, .dataEncoding = QM_ENC_UTF8},
       int64_t{width(QM_ENC_UTF8)} * rl + 3},  // the longest line end, LF LF LF, in one-byte characters
      // Direct input also holds the file's bytes of a record.
      {"input, wider file", {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_STREAM, .recordLength = rl,
                             .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_OS},
       int64_t{width(QM_ENC_OS)} * rl},
      {"direct input, wider file", {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_STREAM, .recordLength = rl,
                                    .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_OS,
                                    .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT},
       int64_t{width(QM_ENC_UTF8)} * rl},
      {"direct input, wider data", {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_STREAM, .recordLength = rl,
                                    .fileEncoding = 21, .dataEncoding = QM_ENC_UTF8,
                                    .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT},
       int64_t{width(QM_ENC_UTF8)} * rl},
  };
  // The rows with a wider file and a wider data encoding come in pairs, so a size computed from
  // one side alone passes one of them and fails the other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IoeFile* file = openOk(c.options.access == IOE_ACCESS_INPUT ? path("in") : path("out"), c.options);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->xlateBufferSize, c.expected);
    EXPECT_NE(file->xlateBuffer, nullptr);
    closeAndCheck(file);
  }
}

// Sizes that do not fit 32 bits used to wrap to small buffers that the
// readers overran; such an open is refused.
TEST_F(OpenTest, SizesBeyond32BitsAreRefused) {
  // The lengths sit just where 32-bit arithmetic gives out. 0x40000000 characters of 4 bytes are
  // exactly 2^32 bytes, which would wrap to 0, and 0xFFFFFFFE plus a line end of 3 bytes is 2^32 +
  // 1. The sizes must therefore be computed in a wider type and checked before they are narrowed.
  qmtest::writeFile(path("in"), "data");
  struct Case {
    const char* what;
    OpenOptions options;
  } cases[] = {
      {"unbuffered variable record buffer",
       {.recordFormat = IOE_RECFM_VARIABLE, .recordLength = 0xFFFFFFFE, .fileEncoding = QM_ENC_UTF8,
        .dataEncoding = QM_ENC_UTF8}},
      {"buffered input record buffer",
       {.access = IOE_ACCESS_INPUT, .buffered = 1, .recordLength = 0xFFFFF000}},
      {"input transcoding buffer",
       {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_STREAM, .recordLength = 0x40000000,
        .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_QMCHAR, .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT}},
      {"output transcoding buffer",
       {.access = IOE_ACCESS_OUTPUT, .recordFormat = IOE_RECFM_STREAM, .recordLength = 0x40000000,
        .fileEncoding = QM_ENC_QMCHAR, .dataEncoding = QM_ENC_UTF8, .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QMStatus status = 0;
    IoeFile* file = open(c.options.access == IOE_ACCESS_INPUT ? path("in") : path("out"), c.options, &status);
    // Such a size is reported like a refused allocation, with QM_E_NOMEM, and not as a bad
    // parameter.
    expectRefused(file, status, QM_E_NOMEM);
  }
  EXPECT_EQ(qmtest::readFile(path("in")), "data");
}

}  // namespace

// An encoding the service cannot convert is found out before the system file
// is opened: the refused open neither truncates nor creates the file.
TEST_F(OpenTest, RefusedOpenLeavesTheFileAsItWas) {
  constexpr uint32_t kUnknown = 99;
  struct Case {
    const char* what;
    uint32_t fileEncoding, dataEncoding;
  } encodings[] = {{"unknown file encoding", kUnknown, QM_ENC_UTF8}, {"unknown data encoding", QM_ENC_UTF8, kUnknown}};
  // Two formats, three accesses and two encoding pairs make twelve combinations. Input access is
  // left out because it neither creates nor truncates a file.
  for (uint32_t format : {IOE_RECFM_VARIABLE, IOE_RECFM_STREAM})
    for (uint32_t access : {IOE_ACCESS_APPEND, IOE_ACCESS_OUTPUT, IOE_ACCESS_UPDATE})
      for (const Case& c : encodings) {
        SCOPED_TRACE(testing::Message() << c.what << ", format " << format << ", access " << access);
        OpenOptions options{.access = access, .recordFormat = format, .fileEncoding = c.fileEncoding,
                            .dataEncoding = c.dataEncoding};
        // Both files are set up again for each combination, so damage done by one failing open is
        // not blamed on the next.
        qmtest::writeFile(path("kept"), "precious data\n");
        ::unlink(path("missing").c_str());
        QMStatus status = 0;
        IoeFile* file = open(path("kept"), options, &status);
        expectRefused(file, status, IOE_E_FAILED);
        // Output access is the telling case here, since a successful open of that kind would have
        // emptied the file.
        EXPECT_EQ(qmtest::readFile(path("kept")), "precious data\n");
        file = open(path("missing"), options, &status);
        expectRefused(file, status, IOE_E_FAILED);
        EXPECT_NE(::access(path("missing").c_str(), F_OK), 0) << "no file was created";
      }
}
