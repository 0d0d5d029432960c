// Opening files the way a host does: the extension's open slot, a temporary
// folder, and the host's census before the test to compare with after it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "qmioe/file.h"
#include "support/extension_fixture.h"
#include "support/open_descriptors.h"
#include "support/qmtext.h"
#include "support/temp_dir.h"

namespace qmtest {

// The open parameters a test cares about; the rest of the block stays 0.
struct OpenOptions {
  uint32_t access = IOE_ACCESS_OUTPUT;
  uint32_t recordFormat = IOE_RECFM_BINARY;
  uint32_t buffered = 0;
  uint32_t recordLength = 256;
  uint32_t lockMode = IOE_LOCK_NONE;
  uint32_t fileEncoding = 0;
  uint32_t dataEncoding = 0;
  uint32_t optionFlags = IOE_OPEN_OSPATH;
  uint32_t auxFlag = 0;
  QMJournal* journal = nullptr;
};

inline IoeOpenParams makeParams(const OpenOptions& options) {
  IoeOpenParams params{};
  params.access = options.access;
  params.buffered = options.buffered;
  params.recordLength = options.recordLength;
  params.recordFormat = options.recordFormat;
  params.auxFlag = options.auxFlag;
  params.lockMode = options.lockMode;
  params.fileEncoding = options.fileEncoding;
  params.dataEncoding = options.dataEncoding;
  params.optionFlags = options.optionFlags;
  params.journal = options.journal;
  return params;
}

inline std::string bytesOf(const void* data, size_t length) {
  return std::string(static_cast<const char*>(data), length);
}

inline uint64_t fileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : ~uint64_t{0};
}


class EngineTest : public ExtensionTest {
 protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    baseline_ = host().accounting().census();
  }

  // Opens through the extension's open slot.
  IoeFile* open(const std::string& path, const IoeOpenParams& params, QMStatus* status,
                const char* name = nullptr, uint32_t flags = 0) {
    std::u32string text = qm(path);
    IoeOpenParams copy = params;
    return ext()->open(ext(), units(text), static_cast<int32_t>(text.size()), &copy, 0, flags, name, status);
  }
  IoeFile* open(const std::string& path, const OpenOptions& options, QMStatus* status) {
    return open(path, makeParams(options), status);
  }
  // Opens and expects success.
  IoeFile* openOk(const std::string& path, const OpenOptions& options) {
    QMStatus status = 0xFFFFFFFFu;
    IoeFile* file = open(path, options, &status);
    EXPECT_EQ(status, QM_OK) << ioe_status_name(status);
    EXPECT_NE(file, nullptr);
    return file;
  }
  // Closes and expects that the host holds what it held before the test, and
  // that the close freed every block of the file's pool before destroying
  // it (emptyPool false: the record layer's close failed and left its memory
  // to the pool).
  void closeAndCheck(IoeFile* file, QMStatus expected = QM_OK, bool emptyPool = true) {
    ASSERT_NE(file, nullptr);
    QMPool* pool = file->pool;
    EXPECT_EQ(file->close(file), expected);
    const qmhost::PoolInfo info = host().accounting().pool(pool);
    EXPECT_EQ(info.destroyCalls, 1u);
    if (emptyPool) {
      EXPECT_EQ(info.blocksAtDestroy, 0u) << "the close left " << info.bytesAtDestroy << " bytes to the pool";
    }
    expectBaseline();
  }
  void expectBaseline() {
    qmhost::Census now = host().accounting().census();
    EXPECT_TRUE(now.sameLive(baseline_)) << "before: " << qmhost::describe(baseline_)
                                         << "\nafter: " << qmhost::describe(now);
    EXPECT_EQ(now.doubleDestroys, baseline_.doubleDestroys);
    EXPECT_EQ(now.misuses, baseline_.misuses);
  }
  std::string path(const std::string& name) const { return dir_ / name; }

  TempDir dir_;
  qmhost::Census baseline_;
};

}  // namespace qmtest
