// Every operation with each host allocation, list creation, AddItem and
// transcoder call failing in turn (once, and from then on): the status
// names the failure and nothing stays alive or is released twice.
#include <sys/stat.h>

#include <map>

#include "fs/fs_fixture.h"
#include "support/failure_sweep.h"

namespace qmtest {
namespace {

using Expected = std::map<qmhost::Event, QMStatus>;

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
        EXPECT_EQ(statusName(step.status), statusName(it->second)) << qmhost::eventName(kind) << " " << step.k;
      });
      if (expected.count(kind) != 0) {
        EXPECT_GT(runs, 0u) << qmhost::eventName(kind) << " never reached";
      }
    }
  }

  // Runs a list operation, destroys the list it returns, gives its status.
  template <typename Make>
  static QMStatus listStatus(Make make) {
    QMStatus status = 0xFFFFFFFF;
    QMList* list = make(&status);
    if (list != nullptr) list->Destroy(list);
    return status;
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
      {{qmhost::Event::Alloc, QM_E_NOMEM},
       {qmhost::Event::Transcode, IOE_E_FAILED},
       {qmhost::Event::CreateList, IOE_E_BADHANDLE},
       {qmhost::Event::AddItem, IOE_E_FAILED}});
}

TEST_F(FsSweepTest, Exist) {
  writeFile(at("f"), "");
  sweepOperation([&] { return exist(at("f")); },
                 {{qmhost::Event::Alloc, QM_E_NOMEM}, {qmhost::Event::Transcode, IOE_E_FAILED}});
}

TEST_F(FsSweepTest, MakeDirectory) {
  writeFile(at("f"), "");
  sweepOperation(
      [&] {
        const QMStatus status = makeDirectory(at("d"));
        rmdir(at("d").c_str());
        return status;
      },
      {{qmhost::Event::Alloc, QM_E_NOMEM}, {qmhost::Event::Transcode, IOE_E_FAILED}});
  // The test of an existing name allocates nothing more.
  makeDir(at("d"));
  sweepOperation([&] { return makeDirectory(at("d")); },
                 {{qmhost::Event::Alloc, QM_E_NOMEM}, {qmhost::Event::Transcode, IOE_E_FAILED}});
}

}  // namespace
}  // namespace qmtest
