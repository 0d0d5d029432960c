// The failure sweep over qmioeopen: each host event that the open reaches
// fails in turn; the open reports the failing step's status and leaves
// nothing alive, no pool destroyed twice, no descriptor open, and the file
// as it was: an existing file keeps its bytes, a missing one stays missing.
#include <unistd.h>

#include "engine/engine_fixture.h"
#include "support/failure_sweep.h"
#include "support/syscall_fault.h"

namespace {

using qmtest::EngineTest;
using qmtest::OpenOptions;

struct EncodingPair {
  uint32_t file, data;
};

struct Combination {
  uint32_t format;
  std::vector<EncodingPair> encodings;
};

// The status of an open whose k-th event of a kind failed.  An open meets
// transcoders and conversions in this order: the line-end tables of a
// variable file (one transcoder per table, a conversion per sequence: 3
// inbound, 9 outbound), the path expansion (two conversions with the
// extension's transcoders) unless IOE_OPEN_OSPATH, qmfio's conversion of the
// path to the system's bytes (with the encoder qmfio made when it was
// loaded), then the file's own transcoders.
QMStatus statusOfFailing(qmhost::Event kind, uint64_t k, const OpenOptions& options) {
  bool tables = options.recordFormat == IOE_RECFM_VARIABLE && options.fileEncoding != QM_ENC_QMCHAR;
  bool in = tables && (options.access == IOE_ACCESS_INPUT || options.access == IOE_ACCESS_UPDATE);
  bool out = tables && options.access != IOE_ACCESS_INPUT;
  uint64_t tableConversions = 3 * uint64_t{in} + 9 * uint64_t{out};
  uint64_t expansionConversions = (options.optionFlags & IOE_OPEN_OSPATH) != 0 ? 0 : 2;
  switch (kind) {
    case qmhost::Event::CreateLock: return IOE_E_FAILED;
    case qmhost::Event::CreateTranscoder: return IOE_E_FAILED;
    case qmhost::Event::Transcode:
      if (k <= tableConversions) return QM_E_NOMEM;
      return k <= tableConversions + expansionConversions ? IOE_E_FAILED : IOE_E_SYSTEM;
    default: return QM_E_NOMEM;  // allocations and pools
  }
}

class OpenSweepTest : public EngineTest, public testing::WithParamInterface<Combination> {};

// Every access, buffering, path handling and encoding pair of the format.
std::vector<OpenOptions> openOptionsOf(const Combination& combination) {
  std::vector<OpenOptions> all;
  for (uint32_t access : {IOE_ACCESS_APPEND, IOE_ACCESS_INPUT, IOE_ACCESS_OUTPUT, IOE_ACCESS_UPDATE})
    for (uint32_t buffered : {0u, 1u})
      for (uint32_t options : {0u, IOE_OPEN_OSPATH})
        for (const EncodingPair& pair : combination.encodings)
          all.push_back({.access = access, .recordFormat = combination.format, .buffered = buffered,
                           .recordLength = 120, .lockMode = IOE_LOCK_DEFAULT, .fileEncoding = pair.file,
                           .dataEncoding = pair.data, .optionFlags = options});
  return all;
}

TEST_P(OpenSweepTest, EveryFailingStepIsReportedAndUndone) {
  const std::string kept = "existing";
  qmtest::writeFile(path("in"), kept);
  size_t descriptors = qmtest::openDescriptors();
  for (const OpenOptions& options : openOptionsOf(GetParam()))
    for (bool exists : {true, false}) {
    // Input needs its file; every other access also opens a missing one.
    if (!exists && options.access == IOE_ACCESS_INPUT) continue;
    SCOPED_TRACE(testing::Message() << "access " << options.access << " buffered " << options.buffered << " options "
                                    << options.optionFlags << " encodings " << options.fileEncoding << "/"
                                    << options.dataEncoding << (exists ? ", existing file" : ", missing file"));
    std::string name = options.access == IOE_ACCESS_INPUT ? path("in") : path("out");
    auto operation = [&]() -> QMStatus {
      // Only a run that opened the file changed it.
      if (exists && qmtest::fileSize(name) != kept.size())
        qmtest::writeFile(name, kept);
      else if (!exists)
        ::unlink(name.c_str());
      QMStatus status = 0xFFFFFFFFu;
      IoeFile* file = open(name, options, &status);
      EXPECT_EQ(file != nullptr, status == QM_OK);
      if (file != nullptr) {
        EXPECT_EQ(file->close(file), QM_OK);
      }
      return status;
    };
    auto check = [&](const qmtest::SweepStep& step) {
      SCOPED_TRACE(testing::Message() << qmhost::eventName(step.kind) << " k " << step.k
                                      << (step.mode == qmtest::SweepMode::Once ? " once" : " persistent"));
      EXPECT_EQ(step.status, step.injected ? statusOfFailing(step.kind, step.k, options) : QM_OK)
          << ioe_status_name(step.status);
      EXPECT_EQ(qmtest::openDescriptors(), descriptors) << "the system file was closed";
      if (step.status == QM_OK) return;
      if (exists) {
        EXPECT_EQ(qmtest::readFile(name), kept) << "a refused open changed the file";
      } else {
        EXPECT_NE(::access(name.c_str(), F_OK), 0) << "a refused open created the file";
      }
    };
    qmtest::sweepAll(host(), operation, check);
  }
  EXPECT_EQ(host().accounting().poolsCreated("qmioe%d"), host().accounting().poolsDestroyed("qmioe%d"));
  for (const qmhost::PoolInfo& pool : host().accounting().pools())
    if (pool.name == "qmioe%d") {
      EXPECT_EQ(pool.destroyCalls, 1u);
    }
  expectBaseline();
  // Nothing still holds a lock on the files.
  IoeFile* file = openOk(path("in"), {.access = IOE_ACCESS_UPDATE, .lockMode = IOE_LOCK_EXCLUSIVE});
  closeAndCheck(file);
  EXPECT_EQ(qmtest::readFile(path("in")), "existing");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OpenSweepTest,
    testing::Values(Combination{IOE_RECFM_BINARY, {{0, 0}}},
                    Combination{IOE_RECFM_VARIABLE,
                                {{0, 0}, {QM_ENC_UTF8, QM_ENC_QMCHAR}, {QM_ENC_UTF16BE, QM_ENC_UTF8}}},
                    Combination{IOE_RECFM_STREAM,
                                {{0, 0}, {QM_ENC_UTF8, QM_ENC_QMCHAR}, {QM_ENC_UTF16LE, QM_ENC_UTF8}}}),
    [](const testing::TestParamInfo<Combination>& param) {
      switch (param.param.format) {
        case IOE_RECFM_BINARY: return std::string("Binary");
        case IOE_RECFM_VARIABLE: return std::string("Variable");
        default: return std::string("Stream");
      }
    });

class OpenSystemFailureTest : public EngineTest {};

TEST_F(OpenSystemFailureTest, FileServiceOpenFailing) {
  qmtest::writeFile(path("in"), "x");
  struct Case {
    int error;
    QMStatus expected;
  } cases[] = {{EACCES, IOE_E_ACCESS}, {ENOENT, IOE_E_NOTFOUND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    qmtest::SyscallFault fault("open64", {.error = c.error});
    QMStatus status = 0;
    EXPECT_EQ(open(path("in"), OpenOptions{.access = IOE_ACCESS_INPUT}, &status), nullptr);
    EXPECT_EQ(status, c.expected) << ioe_status_name(status);
    EXPECT_EQ(fault.injected(), 1u);
    expectBaseline();
  }
}

}  // namespace
