// The file's close and the journal attachment.
#include <optional>

#include "engine/engine_fixture.h"
#include "support/syscall_fault.h"

namespace {

using qmtest::EngineTest;
using qmtest::SyscallFault;

// A record-layer close that closes and then reports a failure.
QMStatus failingSystemClose(IoeFile* file) {
  // The real close still runs and its own status is dropped, so only the reported result is false.
  // The engine sees a failure for a file the record layer has in fact closed.
  bkioe_close(file);
  return IOE_E_SYSTEM;
}

class CloseTest : public EngineTest {};

// In the last row both steps fail: the flush with ENOSPC and the close with IOE_E_SYSTEM. The
// expected IOE_E_NOSPACE shows that the earlier failure is the one reported, while the second row
// shows that a failed flush does not stop the close.
TEST_F(CloseTest, FlushStatusComesFirstAndEverythingIsReleased) {
  struct Case {
    int flushError;  // 0: the flush succeeds
    bool closeFails;
    QMStatus expected;
  } cases[] = {
      {0, false, QM_OK},
      {ENOSPC, false, IOE_E_NOSPACE},
      {0, true, IOE_E_SYSTEM},
      {ENOSPC, true, IOE_E_NOSPACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flush error " << c.flushError << " close fails " << c.closeFails);
    IoeFile* file = openOk(path("f"), {.recordFormat = IOE_RECFM_VARIABLE, .fileEncoding = QM_ENC_UTF8});
    ASSERT_NE(file, nullptr);
    if (c.closeFails) file->ioVec.osClose = failingSystemClose;
    std::optional<SyscallFault> fault;
    // The optional keeps the fault in force through closeAndCheck and drops it at the end of the
    // iteration, before the next file is opened.
    if (c.flushError != 0) fault.emplace("fsync", qmtest::FaultPlan{.error = c.flushError});
    closeAndCheck(file, c.expected, !c.closeFails);
  }
}

TEST_F(CloseTest, OnlyFilesOpenForWritingAreFlushed) {
  qmtest::writeFile(path("f"), "x");
  struct Case {
    uint32_t access;
    unsigned flushes;
  } cases[] = {
      {IOE_ACCESS_INPUT, 0}, {IOE_ACCESS_APPEND, 1}, {IOE_ACCESS_OUTPUT, 1}, {IOE_ACCESS_UPDATE, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access);
    IoeFile* file = openOk(path("f"), {.access = c.access});
    ASSERT_NE(file, nullptr);
    // The counter starts after the open, so it sees the fsync calls of the close alone. With nth 0
    // it counts without failing a call, which is why closeAndCheck can still expect QM_OK.
    SyscallFault counter("fsync", {.nth = 0});
    closeAndCheck(file);
    EXPECT_EQ(counter.calls(), c.flushes);
  }
  EXPECT_EQ(qmioeclose(nullptr), IOE_E_BADHANDLE);
}

TEST_F(CloseTest, CloseReleasesTheFileForTheNextOpener) {
  // Taken before the first open, so an equal count after the close means that no descriptor stayed
  // behind.
  size_t descriptors = qmtest::openDescriptors();
  IoeFile* first = openOk(path("f"), {.lockMode = IOE_LOCK_EXCLUSIVE});
  ASSERT_NE(first, nullptr);
  closeAndCheck(first);
  EXPECT_EQ(qmtest::openDescriptors(), descriptors);
  IoeFile* second = openOk(path("f"), {.lockMode = IOE_LOCK_EXCLUSIVE});
  closeAndCheck(second);
}

// Stands in the file's open lock and records what attachjnl does under it.
class LockSpy {
  QMLock object_{};  // first, so that the lock's address is the spy's

 public:
  explicit LockSpy(IoeFile* file) : file_(file), real_(file->openLock) {
    object_.Acquire = &LockSpy::acquire;
    object_.Release = &LockSpy::release;
    file->openLock = &object_;
  }
  // Writes to the file, so the spy has to go before the file is closed; the test keeps it in an
  // inner block for that reason.
  ~LockSpy() { file_->openLock = real_; }
  LockSpy(const LockSpy&) = delete;
  LockSpy& operator=(const LockSpy&) = delete;

  QMStatus acquireStatus = QM_OK, releaseStatus = QM_OK;
  std::vector<std::string> events;
  QMJournal* journalAtAcquire = nullptr;
  QMJournal* journalAtRelease = nullptr;

 private:
  static LockSpy* of(QMLock* lock) { return reinterpret_cast<LockSpy*>(lock); }
  static QMStatus acquire(QMLock* lock, uint32_t mode, uint32_t wait) {
    LockSpy* spy = of(lock);
    spy->events.push_back("acquire " + std::to_string(mode) + " " + std::to_string(wait));
    // Reading the journal inside both callbacks brackets the change: the old value here and the
    // new one in release prove that the swap happened while the lock was held.
    spy->journalAtAcquire = spy->file_->journal;
    return spy->acquireStatus;
  }
  static QMStatus release(QMLock* lock) {
    LockSpy* spy = of(lock);
    spy->events.push_back("release");
    spy->journalAtRelease = spy->file_->journal;
    return spy->releaseStatus;
  }

  IoeFile* file_;
  QMLock* real_;
};

TEST_F(CloseTest, JournalIsReplacedUnderTheOpenLock) {
  auto first = host().newJournal();
  auto second = host().newJournal();
  IoeFile* file = openOk(path("f"), {.journal = first->get()});
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->journal, first->get());
  {
    LockSpy lock(file);
    EXPECT_EQ(file->attachjnl(file, second->get()), QM_OK);
    EXPECT_EQ(lock.events, (std::vector<std::string>{"acquire 1 1", "release"}));
    EXPECT_EQ(lock.journalAtAcquire, first->get());
    EXPECT_EQ(lock.journalAtRelease, second->get());

    lock.acquireStatus = QM_E_BADPARM;
    EXPECT_EQ(file->attachjnl(file, first->get()), QM_E_BADPARM);
    EXPECT_EQ(file->journal, second->get()) << "not changed without the lock";
    // The first call left two events and the refused acquire adds one, with no release after it.
    EXPECT_EQ(lock.events.size(), 3u) << "nothing to release";

    lock.acquireStatus = QM_OK;
    lock.releaseStatus = QM_E_BADPARM;
    // A failing release is reported, yet the journal has already been changed and is not rolled
    // back. The next call relies on this: it too returns QM_E_BADPARM but leaves the second
    // journal attached for the checks below.
    EXPECT_EQ(file->attachjnl(file, nullptr), QM_E_BADPARM);
    EXPECT_EQ(file->journal, nullptr);
    EXPECT_EQ(file->attachjnl(file, second->get()), QM_E_BADPARM);
  }
  // System errors go to the journal attached last; a null journal takes none.
  uint64_t before = uint64_t(-1);
  EXPECT_EQ(file->point(file, &before, 0), IOE_E_FAILED);
  EXPECT_TRUE(first->records().empty());
  EXPECT_EQ(second->records().size(), 1u);
  EXPECT_EQ(file->attachjnl(file, nullptr), QM_OK);
  // The position is passed by address, so it is set again rather than trusted to have survived the
  // first call.
  before = uint64_t(-1);
  EXPECT_EQ(file->point(file, &before, 0), IOE_E_FAILED);
  EXPECT_EQ(second->records().size(), 1u);
  closeAndCheck(file);
  EXPECT_EQ(qmioeattachjnl(nullptr, nullptr), IOE_E_BADHANDLE);
}

}  // namespace
