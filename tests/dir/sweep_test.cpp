// Every directory operation with each host allocation, pool creation, list
// creation, item addition and transcoder call failing in turn: the status
// names the failure, nothing stays alive, and a run that completes is whole.
#include <set>

#include "dir/dir_fixture.h"
#include "support/failure_sweep.h"

namespace qmtest {
namespace {

// Repeats whole directory operations while host services are made to fail one call at a time. Each
// test wraps its operation in a function that returns one status, together with a table of the
// statuses that each kind of failure may end in. The sweep runs the function again and again, and
// sweepEvery judges the status of each run. An operation has to close or destroy whatever it
// obtained on every way out, because it is run many times and must leave nothing alive.
class DirSweepTest : public DirTest {
 protected:
  // Two members are visible and five entries appear with hidden names, counting "." and "..". The
  // file inside "sub" gives the copy a second level to descend into.
  void SetUp() override {
    DirTest::SetUp();
    writeFile(path("a"), "aaaa");
    writeFile(path(".h"), "");
    makeDirectory(path("sub"));
    writeFile(path("sub/b"), std::string(5000, 'b'));
  }

  // Sweeps every kind; allowed gives the statuses an injected failure of a
  // kind may end in; a run without an injection must succeed.
  void sweepEvery(const SweepOperation& operation, const std::map<qmhost::Event, std::set<QMStatus>>& allowed) {
    // The map is consulted only for runs with an injected failure. QM_OK is accepted there too, so
    // an operation may get by without the call that failed, but a kind with no entry in the map
    // may end in nothing else.
    sweepAll(host(), operation, [&](const SweepStep& step) {
      if (!step.injected) {
        EXPECT_EQ(statusName(step.status), statusName(QM_OK)) << qmhost::eventName(step.kind);
        return;
      }
      const auto found = allowed.find(step.kind);
      const bool expected = step.status == QM_OK || (found != allowed.end() && found->second.count(step.status));
      EXPECT_TRUE(expected) << qmhost::eventName(step.kind) << " " << step.k << ": " << statusName(step.status);
    });
  }

  // Reduces open, read and close to one status for the sweep.
  QMStatus openReadClose(uint32_t flags) {
    QMStatus status = QM_OK;
    IoeDirHandle* handle = open(dir_.path(), flags, &status, "SWEEP");
    if (handle == nullptr) return status;
    QMStatus last = QM_OK;
    const std::vector<std::string> read = readAll(handle, &last);
    EXPECT_EQ(handle->close(handle), QM_OK);
    // Reaching the end is the normal way for reading to stop, so it becomes QM_OK below. Another
    // status is returned only after the handle has been closed, and then the names read so far are
    // not counted.
    if (last != IOE_E_EOF) return last;
    EXPECT_EQ(read.size(), flags == 0 ? 2u : 5u);
    return QM_OK;
  }
};

const std::set<QMStatus> kNoMemory = {QM_E_NOMEM};
// A failing transcoder call may be reported as a failed conversion or as lack of memory, depending
// on where it strikes.
const std::set<QMStatus> kConversion = {IOE_E_FAILED, QM_E_NOMEM};

TEST_F(DirSweepTest, OpenReadAndClose) {
  for (uint32_t flags : {0u, IOE_DIR_HIDDEN})
    sweepEvery([&] { return openReadClose(flags); }, {{qmhost::Event::Alloc, kNoMemory},
                                                      {qmhost::Event::CreatePool, kNoMemory},
                                                      {qmhost::Event::Transcode, kConversion}});
}

TEST_F(DirSweepTest, MemberTest) {
  // The member's path is built and expanded, or with IOE_DIR_OSPATH joined
  // as it stands.
  for (uint32_t flags : {0u, IOE_DIR_OSPATH}) {
    SCOPED_TRACE(flags);
    sweepEvery(
        [&] {
          QMStatus status = QM_OK;
          IoeDirHandle* handle = open(dir_.path(), flags, &status);
          if (handle == nullptr) return status;
          const std::u32string present = qm("a"), absent = qm("none");
          status = handle->memberexist(handle, units(present), 1);
          if (status == QM_OK) {
            const QMStatus missing = handle->memberexist(handle, units(absent), 4);
            status = missing == IOE_E_NOTFOUND ? QM_OK : missing;
          }
          handle->close(handle);
          return status;
        },
        {{qmhost::Event::Alloc, kNoMemory},
         {qmhost::Event::CreatePool, kNoMemory},
         {qmhost::Event::Transcode, kConversion}});
  }
}

// Adds the failures of making the host list and of adding an item, each with a status of its own.
TEST_F(DirSweepTest, MemberList) {
  for (uint32_t mode : {0u, IOE_LIST_FULLPATH, IOE_LIST_ATTRIBUTES}) {
    sweepEvery(
        [&] {
          QMStatus status = QM_OK;
          IoeDirHandle* handle = open(dir_.path(), 0, &status);
          if (handle == nullptr) return status;
          int64_t count = 0;
          QMList* list = handle->memberlist(handle, ext()->pool, mode, &count, &status);
          if (list != nullptr) {
            EXPECT_EQ(count, 2);
            EXPECT_EQ(qmhost::listItems(list).size(), 2u) << "a list is whole";
            // A failure while attributes are gathered must not be hidden by returning a list in
            // which some records lack them.
            if (mode == IOE_LIST_ATTRIBUTES) {
              for (const Listed& record : listed(list)) EXPECT_NE(record.info, nullptr);
            }
            list->Destroy(list);
          } else {
            // An exhausted stream would give a null list with QM_OK, but two members are waiting
            // here, so a null list has to come with a failure.
            EXPECT_NE(status, QM_OK) << "nothing was left to list";
          }
          handle->close(handle);
          return status;
        },
        {{qmhost::Event::Alloc, kNoMemory},
         {qmhost::Event::CreatePool, kNoMemory},
         {qmhost::Event::CreateList, {IOE_E_BADHANDLE}},
         {qmhost::Event::AddItem, {IOE_E_FAILED}},
         {qmhost::Event::Transcode, kConversion}});
  }
}

TEST_F(DirSweepTest, DirectoryList) {
  for (uint32_t kind : {IOE_LIST_PATH, IOE_LIST_PARENT}) {
    for (uint32_t mode : {0u, IOE_LIST_FULLPATH, IOE_LIST_ATTRIBUTES | IOE_LIST_FULLPATH}) {
      // The parent of "a" is the test directory itself, so both kinds must produce the same three
      // records.
      const std::string where = kind == IOE_LIST_PATH ? dir_.path() : path("a");
      sweepEvery(
          [&] {
            int64_t count = 0;
            QMStatus status = QM_OK;
            QMList* list = directoryList(where, kind, mode, &count, &status);
            if (list != nullptr) {
              // The head, "a" and "sub". The count is checked whenever a list comes back, even
              // after an injected failure, so a shortened list is never accepted.
              EXPECT_EQ(count, 3);
              const std::vector<Listed> records = listed(list);
              const bool full = (mode & IOE_LIST_FULLPATH) != 0;
              EXPECT_EQ(names(records, 1), (std::vector<std::string>{full ? path("a") : "a", full ? path("sub") : "sub"}));
              if ((mode & IOE_LIST_ATTRIBUTES) != 0) {
                // A failed system lookup may leave a size at -1, but a failing host service may
                // not: it has to fail the call instead.
                for (size_t i = 1; i < records.size(); ++i) EXPECT_NE(records[i].size, -1) << "a whole run";
              }
              list->Destroy(list);
            }
            return status;
          },
          {{qmhost::Event::Alloc, kNoMemory},
           {qmhost::Event::CreateList, {IOE_E_BADHANDLE}},
           {qmhost::Event::AddItem, {IOE_E_FAILED}},
           {qmhost::Event::Transcode, kConversion}});
    }
  }
}

// The contents are compared after each run that reports success, including the hidden file and the
// one in the subdirectory.
TEST_F(DirSweepTest, Copy) {
  // The copy goes to a separate directory, so it never becomes part of the tree being copied.
  const TempDir target;
  const std::string to = target / "copy";
  sweepEvery(
      [&] {
        const QMStatus status = copy(dir_.path(), to);
        if (status == QM_OK) {
          EXPECT_EQ(readFile(to + "/a"), "aaaa");
          EXPECT_EQ(readFile(to + "/.h"), "");
          EXPECT_EQ(readFile(to + "/sub/b"), std::string(5000, 'b'));
        }
        // Runs after failures as well, so that what a broken copy left behind cannot affect the
        // next run.
        removeTree(to);
        return status;
      },
      {{qmhost::Event::Alloc, kNoMemory},
       {qmhost::Event::CreatePool, kNoMemory},
       {qmhost::Event::Transcode, kConversion}});
}

}  // namespace
}  // namespace qmtest
