// What the host keeps of the objects a file's open and close make and
// destroy (a pool, a lock, transcoders): once as many of each kind as it
// keeps destroyed have gone, more opens and closes leave it holding no more
// records and, in the plain build, no more than 64 bytes of malloc'd memory
// per open.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "qmioe/file.h"
#include "support/address_sanitizer.h"
#include "support/extension_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t kMostBytesPerOpen = 64;

struct OpenKind {
  const char* what;
  uint32_t access, recordFormat, lockMode, fileEncoding;
};

class ObjectRecordsTest : public qmtest::ExtensionTest {
 protected:
  // Opens the file, writes a byte and closes it.
  void cycle(const OpenKind& kind) {
    IoeOpenParams params{};
    params.access = kind.access;
    params.buffered = 1;
    params.recordLength = 256;
    params.recordFormat = kind.recordFormat;
    params.lockMode = kind.lockMode;
    params.fileEncoding = kind.fileEncoding;
    QMStatus status = QM_OK;
    IoeFile* file = ext()->open(ext(), reinterpret_cast<const QMChar*>(path_.data()),
                                static_cast<int32_t>(path_.size()), &params, 0, 0, nullptr, &status);
    ASSERT_NE(file, nullptr) << ioe_status_name(status);
    uint32_t written = 0;
    EXPECT_EQ(file->ioVec.osWrite(file, "x", 1, &written, nullptr), QM_OK);
    ASSERT_EQ(file->close(file), QM_OK);
  }
  void cycles(const OpenKind& kind, uint64_t count) {
    for (uint64_t i = 0; i < count && !HasFatalFailure(); ++i) cycle(kind);
  }

  qmtest::TempDir temp_;
  std::u32string path_ = [this] {
    const std::string name = temp_ / "file";
    return std::u32string(name.begin(), name.end());
  }();
};

TEST_F(ObjectRecordsTest, OpensAndClosesLeaveTheHostNoLargerOnceItKeepsItsShare) {
  const OpenKind kinds[] = {
      {"binary output, no lock", IOE_ACCESS_OUTPUT, IOE_RECFM_BINARY, IOE_LOCK_NONE, 0},
      {"variable output in UTF-8, default lock", IOE_ACCESS_OUTPUT, IOE_RECFM_VARIABLE, IOE_LOCK_DEFAULT,
       QM_ENC_UTF8},
      {"stream update through iconv, waiting lock", IOE_ACCESS_UPDATE, IOE_RECFM_STREAM, IOE_LOCK_WAIT, 21},
  };
  for (const OpenKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    // Each open destroys one pool at least: after this many the host
    // keeps its share of destroyed records of every kind.
    cycles(kind, qmhost::kDestroyedRecordsKept + 100);
    const qmhost::ObjectRecords warm = host().accounting().objectRecords();
    const size_t warmBytes = mallinfo2().uordblks;
    cycles(kind, 1000);
    const qmhost::ObjectRecords after1000 = host().accounting().objectRecords();
    const size_t bytes1000 = mallinfo2().uordblks;
    cycles(kind, 2000);
    const qmhost::ObjectRecords after3000 = host().accounting().objectRecords();
    const size_t bytes3000 = mallinfo2().uordblks;
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(after1000.objects, warm.objects);
    EXPECT_EQ(after3000.objects, warm.objects);
    EXPECT_EQ(after1000.bytes, warm.bytes);
    EXPECT_EQ(after3000.bytes, warm.bytes);
    if (!qmtest::kAddressSanitizer) {  // whose allocator malloc's statistics do not see
      EXPECT_LE(bytes1000, warmBytes + 1000 * kMostBytesPerOpen);
      EXPECT_LE(bytes3000, bytes1000 + 2000 * kMostBytesPerOpen);
    }
  }
  // Every open's objects were made and destroyed once: counted, not recorded.
  const qmhost::Census census = host().accounting().census();
  EXPECT_EQ(census.doubleDestroys, 0u);
  EXPECT_EQ(census.misuses, 0u);
  EXPECT_EQ(host().accounting().poolsCreated("qmioe%d"), host().accounting().poolsDestroyed("qmioe%d"));
  EXPECT_EQ(host().accounting().poolsCreated("qmioe%d"), 3 * (qmhost::kDestroyedRecordsKept + 3100));
}

}  // namespace
