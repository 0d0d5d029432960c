// The national-language service refusing a question the open asks (the
// width of an encoding, the length of a line end): the open fails with the
// service's status, releases what it made and leaves the file as it was.
#include <unistd.h>

#include "engine/engine_fixture.h"

namespace {

using qmtest::EngineTest;
using qmtest::OpenOptions;

// Replaces two function slots of the extension's language service with versions that refuse one
// chosen encoding, then opens files that need an answer about it. The fixture saves the real
// slots, the test sets refusedEncoding and swaps in one refusing function per case, and every
// other question is passed on to the saved slot. The slots are put back right after the open, so
// the checks and the closing successful open run against the real service. Because the state is in
// globals, the slots must be saved before a refusing function can be called.
constexpr QMStatus kRefused = QM_E_BADPARM;

// The service's own answers, and the encoding whose questions it refuses.
QMStatus (*realEncodingInfo)(QMNls*, uint32_t, QMEncodingInfo*) = nullptr;
QMStatus (*realMeasureText)(QMNls*, uint32_t, const void*, uint32_t, uint32_t, uint32_t*) = nullptr;
uint32_t refusedEncoding = 0;

QMStatus refusingEncodingInfo(QMNls* nls, uint32_t encoding, QMEncodingInfo* info) {
  return encoding == refusedEncoding ? kRefused : realEncodingInfo(nls, encoding, info);
}

QMStatus refusingMeasureText(QMNls* nls, uint32_t from, const void* text, uint32_t bytes, uint32_t to,
                             uint32_t* measured) {
  // The test is on the target encoding, since a line end is measured in the encoding it will be
  // written in. Questions about another target get the true answer.
  return to == refusedEncoding ? kRefused : realMeasureText(nls, from, text, bytes, to, measured);
}

class NlsRefusalTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    QMNls* nls = ext()->nls;
    realEncodingInfo = nls->GetEncodingInfo;
    realMeasureText = nls->MeasureText;
  }
  // Puts the slots back even if a test ended between the swap and its own restore, and does so
  // while the extension is still there, before the base fixture tears down.
  void TearDown() override {
    QMNls* nls = ext()->nls;
    nls->GetEncodingInfo = realEncodingInfo;
    nls->MeasureText = realMeasureText;
    EngineTest::TearDown();
  }
};

TEST_F(NlsRefusalTest, TheOpenFailsWithTheServicesStatusAndLeavesTheFileAlone) {
  struct Case {
    const char* what;
    bool measure;  // MeasureText refuses; else GetEncodingInfo
    uint32_t refused;
    OpenOptions options;
  } cases[] = {
      {"width of the data encoding for input", false, QM_ENC_QMCHAR,
       {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_STREAM, .fileEncoding = QM_ENC_UTF8,
        .dataEncoding = QM_ENC_QMCHAR}},
      {"width of the file encoding for output", false, QM_ENC_UTF16BE,
       {.access = IOE_ACCESS_OUTPUT, .recordFormat = IOE_RECFM_STREAM, .fileEncoding = QM_ENC_UTF16BE,
        .dataEncoding = QM_ENC_UTF8}},
      {"width of the file encoding for direct input", false, QM_ENC_UTF8,
       {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_STREAM, .fileEncoding = QM_ENC_UTF8,
        .dataEncoding = QM_ENC_QMCHAR, .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT}},
      {"line end of a variable file", true, QM_ENC_UTF8,
       {.access = IOE_ACCESS_OUTPUT, .recordFormat = IOE_RECFM_VARIABLE, .fileEncoding = QM_ENC_UTF8,
        .dataEncoding = QM_ENC_QMCHAR}},
  };
  QMNls* nls = ext()->nls;
  const size_t descriptors = qmtest::openDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool exists : {true, false}) {
      // An input open of a missing file would fail for that reason and not for the refusal, so
      // only the existing file is tried.
      if (!exists && c.options.access == IOE_ACCESS_INPUT) continue;
      if (exists)
        qmtest::writeFile(path("f"), "kept");
      else
        ::unlink(path("f").c_str());
      refusedEncoding = c.refused;
      if (c.measure)
        nls->MeasureText = refusingMeasureText;
      else
        nls->GetEncodingInfo = refusingEncodingInfo;
      QMStatus status = 0;
      EXPECT_EQ(open(path("f"), c.options, &status), nullptr);
      nls->GetEncodingInfo = realEncodingInfo;
      nls->MeasureText = realMeasureText;
      // Comparing names instead of numbers makes a mismatch readable in the test output.
      EXPECT_EQ(ioe_status_name(status), std::string(ioe_status_name(kRefused)));
      expectBaseline();
      EXPECT_EQ(qmtest::openDescriptors(), descriptors);
      if (exists) {
        EXPECT_EQ(qmtest::readFile(path("f")), "kept");
      } else {
        EXPECT_NE(::access(path("f").c_str(), F_OK), 0) << "a refused open created the file";
      }
    }
    // The same open goes through once the service answers.
    closeAndCheck(openOk(path("f"), c.options));
  }
}

}  // namespace
