// Writes that meet a real limit inside one call: the file-size limit and a
// full file system.  The write goes as far as it can and reports the
// failure with the count written so far.
#include <sys/resource.h>

#include <csignal>

#include "engine/engine_fixture.h"
#include "support/small_tmpfs.h"

namespace {

using qmtest::EngineTest;

class WriteLimitsTest : public EngineTest {
 protected:
  IoeFile* openOutput(const std::string& name) { return openOk(name, {.access = IOE_ACCESS_OUTPUT}); }
};

// Sets the soft file-size limit and ignores SIGXFSZ for its lifetime.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
  void (*handler_)(int) = nullptr;
};

TEST_F(WriteLimitsTest, FileSizeLimitInsideOneWrite) {
  const std::string data(16384, 'z');
  IoeFile* file = openOutput(path("limited"));
  ASSERT_NE(file, nullptr);
  uint32_t count = 0;
  uint64_t at = 9000;
  uint32_t positioned = 0;
  QMStatus plain, atPosition;
  {
    FileSizeLimit limit(10000);
    ASSERT_TRUE(limit.ok());
    plain = file->ioVec.osWrite(file, data.data(), static_cast<uint32_t>(data.size()), &count, nullptr);
    atPosition = file->ioVec.osWrite(file, data.data(), 2000, &positioned, &at);
  }
  EXPECT_EQ(plain, IOE_E_NOSPACE) << ioe_status_name(plain);
  EXPECT_EQ(count, 10000u);
  EXPECT_EQ(atPosition, IOE_E_NOSPACE) << ioe_status_name(atPosition);
  EXPECT_EQ(positioned, 1000u);
  closeAndCheck(file);
  EXPECT_EQ(qmtest::fileSize(path("limited")), 10000u);
}

TEST_F(WriteLimitsTest, FullFileSystemInsideOneWrite) {
  qmtest::SmallTmpfs tmpfs(path("small"), "64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "mount refused: " << std::strerror(tmpfs.error());
  const std::string name = path("small") + "/full";
  const std::string data(256 * 1024, 'q');
  IoeFile* file = openOutput(name);
  ASSERT_NE(file, nullptr);
  uint32_t count = 0;
  QMStatus status = file->ioVec.osWrite(file, data.data(), static_cast<uint32_t>(data.size()), &count, nullptr);
  EXPECT_EQ(status, IOE_E_NOSPACE) << ioe_status_name(status);
  EXPECT_GT(count, 0u);
  EXPECT_LT(count, data.size());
  EXPECT_EQ(qmtest::fileSize(name), count) << "the count is what reached the file";
  closeAndCheck(file);
}

}  // namespace
