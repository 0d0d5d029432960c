// Every operation with each host allocation, list creation, AddItem and
// transcoder call failing in turn (once, and from then on): the status
// names the failure and nothing stays alive or is released twice.
#include <sys/stat.h>

#include <functional>
#include <map>

#include "fs/fs_fixture.h"
#include "support/failure_sweep.h"

namespace qmtest {
namespace {

// The status an injected failure of a kind gives, by its number k.
using StatusOfStep = std::function<QMStatus(uint64_t)>;
using Expected = std::map<qmhost::Event, StatusOfStep>;

StatusOfStep always(QMStatus status) {
  return [status](uint64_t) { return status; };
}

// Transcoder calls of the expansion and the system path of one name.
constexpr uint64_t kPathTranscodes = 3;

// What an injected transcoder fault reports.
constexpr QMStatus kTranscodeFault = QM_E_NOMEM;

class FsSweepTest : public FsTest {
 protected:
  // Sweeps every kind; an injected failure of a kind must give its status
  // in expected (kinds not listed must never be reached), the last run 0.
  void sweepOperation(const SweepOperation& operation, const Expected& expected) {
    for (qmhost::Event kind : kSweepKinds) {
      const uint64_t runs = sweep(host(), kind, operation, [&](const SweepStep& step) {
        if (!step.injected) {
          EXPECT_EQ(statusName(step.status), statusName(QM_OK)) << qmhost::eventName(kind);
          return;
        }
        const auto it = expected.find(kind);
        ASSERT_NE(it, expected.end()) << qmhost::eventName(kind) << " reached";
        EXPECT_EQ(statusName(step.status), statusName(it->second(step.k))) << qmhost::eventName(kind) << " " << step.k;
      });
      if (expected.count(kind) != 0) {
        EXPECT_GT(runs, 0u) << qmhost::eventName(kind) << " never reached";
      }
    }
  }

};

TEST_F(FsSweepTest, Info) {
  writeFile(at("f"), "12345");
  const std::u32string name = qm(at("f"));
  sweepOperation(
      [&] {
        return listStatus([&](QMStatus* status) {
          return qmioeinfo(ext(), ext()->pool, units(name), length(name), status);
        });
      },
      {{qmhost::Event::Alloc, always(QM_E_NOMEM)},
       {qmhost::Event::Transcode, always(IOE_E_FAILED)},
       {qmhost::Event::CreateList, always(IOE_E_BADHANDLE)},
       {qmhost::Event::AddItem, always(IOE_E_FAILED)}});
}

TEST_F(FsSweepTest, Exist) {
  writeFile(at("f"), "");
  sweepOperation([&] { return exist(at("f")); },
                 {{qmhost::Event::Alloc, always(QM_E_NOMEM)}, {qmhost::Event::Transcode, always(IOE_E_FAILED)}});
}

TEST_F(FsSweepTest, MakeDirectory) {
  writeFile(at("f"), "");
  sweepOperation(
      [&] {
        const QMStatus status = makeDirectory(at("d"));
        rmdir(at("d").c_str());
        return status;
      },
      {{qmhost::Event::Alloc, always(QM_E_NOMEM)}, {qmhost::Event::Transcode, always(IOE_E_FAILED)}});
  // The test of an existing name allocates nothing more.
  makeDir(at("d"));
  sweepOperation([&] { return makeDirectory(at("d")); },
                 {{qmhost::Event::Alloc, always(QM_E_NOMEM)}, {qmhost::Event::Transcode, always(IOE_E_FAILED)}});
}

TEST_F(FsSweepTest, FsInfo) {
  const std::u32string name = qm(temp_.path());
  sweepOperation(
      [&] {
        return listStatus([&](QMStatus* status) { return qmioefsinfo(ext(), units(name), length(name), status); });
      },
      {{qmhost::Event::Alloc, always(QM_E_NOMEM)},
       {qmhost::Event::Transcode, always(IOE_E_FAILED)},
       {qmhost::Event::CreateList, always(IOE_E_BADHANDLE)},
       {qmhost::Event::AddItem, always(IOE_E_FAILED)}});
}

TEST_F(FsSweepTest, Rename) {
  writeFile(at("a"), "x");
  sweepOperation(
      [&] {
        const QMStatus status = rename(at("a"), at("b"));
        if (status == QM_OK) {
          EXPECT_EQ(::rename(at("b").c_str(), at("a").c_str()), 0);
        }
        return status;
      },
      {{qmhost::Event::Alloc, always(QM_E_NOMEM)}, {qmhost::Event::Transcode, always(IOE_E_FAILED)}});
}

TEST_F(FsSweepTest, RemoveFileAndTree) {
  sweepOperation(
      [&] {
        writeFile(at("f"), "");
        return remove(at("f"));
      },
      {{qmhost::Event::Alloc, always(QM_E_NOMEM)}, {qmhost::Event::Transcode, always(IOE_E_FAILED)}});
  // A tree of three levels: each level's block and each member name's
  // conversion fail in turn; a failed conversion of a member name gives the
  // transcoder's status.
  sweepOperation(
      [&] {
        removeTree(at("t"));
        makeDir(at("t"));
        makeDir(at("t/d"));
        writeFile(at("t/d/f"), "");
        writeFile(at("t/g"), "");
        const QMStatus status = remove(at("t"), IOE_REMOVE_TREE);
        if (status == QM_OK) {
          EXPECT_FALSE(exists(at("t")));
        }
        return status;
      },
      {{qmhost::Event::Alloc, always(QM_E_NOMEM)}, {qmhost::Event::Transcode,
        [](uint64_t k) { return k <= kPathTranscodes ? QMStatus(IOE_E_FAILED) : kTranscodeFault; }}});
}

}  // namespace
}  // namespace qmtest
