// Unique work-file names through the extension's slot: both forms, the
// flags, the sequence and its wrap, concurrent callers, failures.
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "paths/paths_fixture.h"
#include "support/failure_sweep.h"
#include "support/temp_dir.h"

namespace qmtest {
namespace {

class UniqueNameTest : public PathsTest {
 protected:
  void SetUp() override {
    PathsTest::SetUp();
    host().setProcessId(74565);  // 0x12345
  }
  void setHostName(const std::string& name) {
    const std::u32string text = qm(name);
    for (size_t i = 0; i < text.size(); ++i) ext()->hostName[i] = text[i];
    ext()->hostNameLength = static_cast<uint32_t>(text.size());
  }
  struct Made {
    QMStatus status = QM_OK;
    std::string path;
    bool touched = false;  // an out-parameter was written
  };
  Made make(const std::string& directory, const UniqueNameRequest& request) {
    const std::u32string dir = qm(directory);
    QMChar* path = reinterpret_cast<QMChar*>(8);
    uint32_t pathLength = 77;
    Made m;
    m.status = ext()->createName(ext(), units(dir), length(dir), &request, &path, &pathLength);
    m.touched = path != reinterpret_cast<QMChar*>(8) || pathLength != 77;
    if (m.status == QM_OK) {
      m.path = utf8(path, pathLength);
      EXPECT_EQ(ext()->createNameDestroy(ext(), path), QM_OK);
    }
    EXPECT_EQ(extraBlocks(), 0);
    return m;
  }
  std::string makePath(const std::string& directory, const UniqueNameRequest& request) {
    const Made m = make(directory, request);
    EXPECT_EQ(statusName(m.status), "QM_OK");
    return m.path;
  }
  const std::u32string tmp_ = U"tmp";
  const std::u32string txt_ = U"txt";
};

TEST_F(UniqueNameTest, Forms) {
  setHostName("box");
  UniqueNameRequest prefix{units(tmp_), 3, nullptr, 0, UNIQUE_NAME_PREFIX};
  EXPECT_EQ(makePath("/d", prefix), "/d/tmp2345000001");
  UniqueNameRequest utility{nullptr, 0, nullptr, 0, UNIQUE_NAME_UTILITY};
  EXPECT_EQ(makePath("/d", utility), "/d/NOX_util000200012345_box");
  // Flags 6: the utility form wins.
  utility.flags = UNIQUE_NAME_UTILITY | UNIQUE_NAME_PREFIX;
  EXPECT_EQ(makePath("/d", utility), "/d/NOX_util000300012345_box");
  // Flags 1: the prefix form with the extension.
  UniqueNameRequest withExtension{units(tmp_), 3, units(txt_), 3, UNIQUE_NAME_EXTENSION};
  EXPECT_EQ(makePath("/d", withExtension), "/d/tmp2345000004.txt");
  // The extension length is not read without flag 1.
  UniqueNameRequest ignored{units(tmp_), 3, units(txt_), 3, UNIQUE_NAME_PREFIX};
  EXPECT_EQ(makePath("/d", ignored), "/d/tmp2345000005");
  setHostName("");
  EXPECT_EQ(makePath("/d", utility), "/d/NOX_util000600012345_");
  // Without a directory the name is in the current one.
  TempDir temp;
  ScopedCwd cwd(temp.path());
  EXPECT_EQ(make("", prefix).path, temp.path() + "/tmp2345000007");
  // The prefix form without a prefix text: the digits alone, whatever the length says.
  UniqueNameRequest noPrefix{nullptr, 3, nullptr, 0, UNIQUE_NAME_PREFIX};
  EXPECT_EQ(makePath("/d", noPrefix), "/d/2345000008");
}

TEST_F(UniqueNameTest, RefusedRequestsLeaveTheOutsAlone) {
  UniqueNameRequest none{units(tmp_), 3, nullptr, 0, 0};
  Made m = make("/d", none);
  EXPECT_EQ(statusName(m.status), "IOE_E_BADFLAGS");
  EXPECT_FALSE(m.touched);
  QMChar* path = nullptr;
  uint32_t pathLength = 0;
  EXPECT_EQ(qmioecreatename(nullptr, nullptr, 0, &none, &path, &pathLength), IOE_E_BADHANDLE);
  EXPECT_EQ(qmioecreatename(ext(), nullptr, 0, nullptr, &path, &pathLength), IOE_E_FAILED);
  // A prefix too long for the name area: the name cannot fit.
  const std::u32string longPrefix(1015, U'p');
  UniqueNameRequest tooLong{units(longPrefix), 1015, nullptr, 0, UNIQUE_NAME_PREFIX};
  EXPECT_EQ(statusName(make("/d", tooLong).status), "QM_E_TRUNCATED");
  tooLong.prefixLength = 5000;
  EXPECT_EQ(statusName(make("/d", tooLong).status), "QM_E_TRUNCATED");
  // The path builder's refusal comes back as it is (1: a directory over 1024
  // characters), the outs untouched.
  UniqueNameRequest prefix{units(tmp_), 3, nullptr, 0, UNIQUE_NAME_PREFIX};
  m = make("/" + std::string(1100, 'd'), prefix);
  EXPECT_EQ(m.status, 1u);
  EXPECT_FALSE(m.touched);
  // Without a kernel there is no process id to put in the name.
  QMKernel* kernel = Exported_QMHandle;
  Exported_QMHandle = nullptr;
  m = make("/d", prefix);
  Exported_QMHandle = kernel;
  EXPECT_EQ(statusName(m.status), "IOE_E_FAILED");
  EXPECT_FALSE(m.touched);
  // The counter moved on for every call that got past the handle checks.
  EXPECT_EQ(ext()->nameCounter, 5);
}

TEST_F(UniqueNameTest, SequenceWrapsAfter65534) {
  UniqueNameRequest prefix{units(tmp_), 3, nullptr, 0, UNIQUE_NAME_PREFIX};
  ext()->nameCounter = 65533;
  EXPECT_EQ(makePath("/d", prefix), "/d/tmp234500FFFE");
  EXPECT_EQ(makePath("/d", prefix), "/d/tmp2345000000");
  EXPECT_EQ(ext()->nameCounter, 0);
  EXPECT_EQ(makePath("/d", prefix), "/d/tmp2345000001");
  // A counter that another caller moved past the cycle keeps its place in it.
  ext()->nameCounter = 65535 + 40;
  EXPECT_EQ(makePath("/d", prefix), "/d/tmp2345000029");
  EXPECT_EQ(ext()->nameCounter, 41);
}

TEST_F(UniqueNameTest, ConcurrentCallersGetDistinctNames) {
  constexpr int kThreads = 16, kNames = 2000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  const std::u32string dir = U"/d";
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      UniqueNameRequest request{units(tmp_), 3, nullptr, 0, UNIQUE_NAME_PREFIX};
      for (int i = 0; i < kNames; ++i) {
        QMChar* path = nullptr;
        uint32_t pathLength = 0;
        if (ext()->createName(ext(), units(dir), length(dir), &request, &path, &pathLength) != QM_OK) return;
        made[t].push_back(utf8(path, pathLength));
        ext()->createNameDestroy(ext(), path);
      }
    });
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> distinct;
  for (const auto& names : made) {
    EXPECT_EQ(names.size(), static_cast<size_t>(kNames));
    distinct.insert(names.begin(), names.end());
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kNames));
  EXPECT_EQ(ext()->nameCounter, kThreads * kNames);
}

TEST_F(UniqueNameTest, HostFailuresComeBackAsTheyAre) {
  UniqueNameRequest prefix{units(tmp_), 3, units(txt_), 3, UNIQUE_NAME_PREFIX | UNIQUE_NAME_EXTENSION};
  host().faults().failNext(qmhost::Event::GetOption);
  const Made m = make("/d", prefix);
  EXPECT_EQ(statusName(m.status), "QM_E_NOMEM");
  EXPECT_FALSE(m.touched);
  EXPECT_EQ(ext()->nameCounter, 1);
  sweepAll(host(), [&] {
    QMChar* path = nullptr;
    uint32_t pathLength = 0;
    const std::u32string dir = U"$HOME/d";
    const QMStatus status = ext()->createName(ext(), units(dir), length(dir), &prefix, &path, &pathLength);
    if (status == QM_OK) ext()->createNameDestroy(ext(), path);
    return status;
  }, [](uint64_t, QMStatus status) {
    // The path builder's statuses as it gives them: no memory, or a failed expansion.
    EXPECT_TRUE(status == QM_OK || status == QM_E_NOMEM || status == IOE_E_FAILED) << statusName(status);
  });
}

}  // namespace
}  // namespace qmtest
