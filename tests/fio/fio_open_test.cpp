// qmfio's open and close: flags and creation mode, the path through the
// host's national-language service, each failure's status and journal text,
// and nothing left open after a failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fio_fixture.h"
#include "support/failure_sweep.h"
#include "support/syscall_fault.h"
#include "support/unprivileged.h"

namespace fiotest {
namespace {

TEST_F(FioTest, OpenHonoursTheFlags) {
  qmtest::writeFile(path("file"), "old");
  const int cases[] = {O_RDONLY, O_WRONLY, O_RDWR, O_WRONLY | O_APPEND, O_RDWR | O_APPEND};
  for (int flags : cases) {
    SCOPED_TRACE(flags);
    Opened opened = open(path("file"), flags, QMFIO_LOCK_NONE);
    ASSERT_EQ(opened.status, 0u);
    ASSERT_NE(opened.file, nullptr);
    EXPECT_EQ(fcntl(fd(opened.file), F_GETFL) & (O_ACCMODE | O_APPEND), flags);
    // No child process inherits the descriptor (and with it a lock).
    EXPECT_EQ(fcntl(fd(opened.file), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    close(opened.file);
  }
  EXPECT_EQ(qmtest::readFile(path("file")), "old");
}

TEST_F(FioTest, CreationUsesTheModeLessTheUmask) {
  for (mode_t mask : {022, 027, 077}) {
    SCOPED_TRACE(mask);
    const std::string name = path("new" + std::to_string(mask));
    const mode_t previous = umask(mask);
    Opened opened = open(name, O_WRONLY | O_CREAT, QMFIO_LOCK_EXCLUSIVE);
    umask(previous);
    ASSERT_EQ(opened.status, 0u);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask);
    close(opened.file);
  }
}

// Output truncates, with and without a lock (with one, once the lock is held).
TEST_F(FioTest, TruncationEmptiesTheFile) {
  struct Case {
    int flags;
    uint32_t lock;
    const char* after;
  } const cases[] = {
      {O_WRONLY | O_CREAT | O_TRUNC, QMFIO_LOCK_EXCLUSIVE, ""},
      {O_RDWR | O_CREAT | O_TRUNC, QMFIO_LOCK_SHARED, ""},
      {O_WRONLY | O_CREAT | O_TRUNC, QMFIO_LOCK_NONE, ""},
      {O_WRONLY | O_CREAT | O_TRUNC, QMFIO_LOCK_EXCLUSIVE | QMFIO_LOCK_WAIT, ""},
      {O_WRONLY | O_CREAT, QMFIO_LOCK_EXCLUSIVE, "content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " lock " << c.lock);
    qmtest::writeFile(path("file"), "content");
    Opened opened = open(path("file"), c.flags, c.lock);
    ASSERT_EQ(opened.status, 0u);
    EXPECT_EQ(qmtest::readFile(path("file")), c.after);
    close(opened.file);
  }
}

TEST_F(FioTest, ThePathGoesThroughTheOperatingSystemEncoding) {
  // U+00E9 is one byte in ISO-8859-1 and two in UTF-8.
  const std::u32string name = qmText(temp_.path()) + U"/caf\u00e9";
  Opened latin = open(name, O_WRONLY | O_CREAT, QMFIO_LOCK_NONE);
  ASSERT_EQ(latin.status, 0u);
  close(latin.file);
  EXPECT_EQ(access(path("caf\xe9").c_str(), F_OK), 0);

  // qmfio takes the system's encoding when it is loaded.
  ASSERT_TRUE(host_.setOsEncoding("UTF-8"));
  fio_->Release(fio_);
  fio_ = reinterpret_cast<QMFio*>(host_.loadExtension("qmfio"));
  ASSERT_NE(fio_, nullptr);
  Opened utf8 = open(name, O_WRONLY | O_CREAT, QMFIO_LOCK_NONE);
  ASSERT_EQ(utf8.status, 0u);
  close(utf8.file);
  EXPECT_EQ(access(path("caf\xc3\xa9").c_str(), F_OK), 0);
}

TEST_F(FioTest, ThePathEndsAtItsLengthOrItsFirstNul) {
  qmtest::writeFile(path("file"), "x");
  const std::u32string full = qmText(path("file"));
  for (const std::u32string& name : {full + U"-more", full + U'\0' + U"more"}) {
    QMFioOpenRequest request{};
    request.path = reinterpret_cast<const QMChar*>(name.data());
    request.pathLength = static_cast<uint32_t>(name[full.size()] == 0 ? name.size() : full.size());
    QMStatus status = 1;
    QMFioFile* file = fio_->OpenFile(fio_, &request, 1, QMFIO_LOCK_NONE, nullptr, &status);
    ASSERT_EQ(status, 0u);
    close(file);
  }
}

struct FailureCase {
  const char* what;
  std::string name;  // inside the folder
  int flags;
  QMStatus status;
  int error;  // whose text is journaled
};

// Each failure gives its status, journals the system text, leaves nothing open.
TEST_F(FioTest, EachFailureHasItsStatusAndJournalsItsText) {
  qmtest::writeFile(path("file"), "x");
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  const FailureCase cases[] = {
      {"no such file", "missing", O_RDONLY, QMFIO_E_NOTFOUND, ENOENT},
      {"no such file to write", "missing", O_WRONLY, QMFIO_E_NOTFOUND, ENOENT},
      {"a missing folder on the path", "nodir/file", O_RDONLY, QMFIO_E_PATHNOTFOUND, ENOENT},
      {"a missing folder on the path, creating", "nodir/file", O_WRONLY | O_CREAT, QMFIO_E_PATHNOTFOUND, ENOENT},
      {"a missing folder further up", "a/b/c/file", O_RDONLY, QMFIO_E_PATHNOTFOUND, ENOENT},
      {"a file used as a folder", "file/x", O_RDONLY, QMFIO_E_PATHNOTFOUND, ENOTDIR},
      {"a folder opened for writing", "dir", O_WRONLY, QMFIO_E_REFUSED, EISDIR},
      {"a folder opened for reading", "dir", O_RDONLY, QMFIO_E_REFUSED, EISDIR},
      {"a name too long", std::string(300, 'n'), O_RDONLY, QMFIO_E_SYSTEM, ENAMETOOLONG},
  };
  const size_t descriptors = openDescriptors();
  const qmhost::Census before = host_.accounting().census();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextJournal journal;
    Opened opened = open(path(c.name), c.flags, QMFIO_LOCK_NONE, journal.get());
    EXPECT_EQ(opened.file, nullptr);
    EXPECT_EQ(opened.status, c.status);
    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].severity, 4u);
    EXPECT_EQ(entries[0].status, c.status);
    EXPECT_EQ(entries[0].text, systemText(c.error));
    // Without a journal: the same status, nothing else.
    EXPECT_EQ(open(path(c.name), c.flags, QMFIO_LOCK_NONE).status, c.status);
  }
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_TRUE(host_.accounting().census().sameLive(before)) << qmhost::describe(host_.accounting().census());
}

TEST_F(FioTest, ARunningProgramCannotBeOpenedForWriting) {
  TextJournal journal;
  Opened opened = open(std::string("/proc/self/exe"), O_WRONLY, QMFIO_LOCK_NONE, journal.get());
  EXPECT_EQ(opened.status, QMFIO_E_TXTBUSY);
  ASSERT_EQ(journal.entries().size(), 1u);
  EXPECT_EQ(journal.entries()[0].text, systemText(ETXTBSY));
}

TEST_F(FioTest, AccessIsDeniedForReal) {
  qmtest::writeFile(path("secret"), "x");
  ASSERT_EQ(chmod(path("secret").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(path("closed").c_str(), 0755), 0);
  qmtest::runUnprivileged([&] {
    const FailureCase cases[] = {
        {"a file of root's", "secret", O_RDONLY, QMFIO_E_ACCESS, EACCES},
        {"a new file in root's folder", "closed/new", O_WRONLY | O_CREAT, QMFIO_E_ACCESS, EACCES},
    };
    for (const FailureCase& c : cases) {
      SCOPED_TRACE(c.what);
      TextJournal journal;
      Opened opened = open(path(c.name), c.flags, QMFIO_LOCK_NONE, journal.get());
      EXPECT_EQ(opened.status, c.status);
      ASSERT_EQ(journal.entries().size(), 1u);
      EXPECT_EQ(journal.entries()[0].text, systemText(c.error));
    }
  });
  Opened asRoot = open(path("secret"), O_RDONLY, QMFIO_LOCK_NONE);
  ASSERT_EQ(asRoot.status, 0u);
  close(asRoot.file);
}

// Errors the kernel gives only in circumstances a test cannot make.
TEST_F(FioTest, InjectedSystemErrorsHaveTheirStatuses) {
  qmtest::writeFile(path("file"), "x");
  struct Case {
    const char* function;
    int error;
    QMStatus status;
  } const cases[] = {
      {"open64", EROFS, QMFIO_E_ACCESS},     {"open64", EPERM, QMFIO_E_ACCESS},
      {"open64", EBUSY, QMFIO_E_BUSY},       {"open64", ENOMEM, QMFIO_E_NOMEM},
      {"open64", ENOSPC, QMFIO_E_SYSTEM},    {"open64", EMFILE, QMFIO_E_SYSTEM},
      {"fstat64", EIO, QMFIO_E_SYSTEM},      {"fcntl", ENOLCK, QMFIO_E_NOLOCKS},
      {"fcntl", EDEADLK, QMFIO_E_DEADLOCK},  {"fcntl", EAGAIN, QMFIO_E_LOCKED},
      {"fcntl", EIO, QMFIO_E_SYSTEM},        {"ftruncate64", EIO, QMFIO_E_SYSTEM},
  };
  const size_t descriptors = openDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.function << " " << std::strerror(c.error));
    TextJournal journal;
    qmtest::SyscallFault fault(c.function, {.error = c.error});
    Opened opened = open(path("file"), O_WRONLY | O_TRUNC, QMFIO_LOCK_EXCLUSIVE, journal.get());
    EXPECT_EQ(fault.injected(), 1u);
    EXPECT_EQ(opened.status, c.status);
    EXPECT_EQ(opened.file, nullptr);
    ASSERT_EQ(journal.entries().size(), 1u);
    EXPECT_EQ(journal.entries()[0].text, systemText(c.error));
  }
  EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(FioTest, InterruptedCallsAreRepeated) {
  qmtest::writeFile(path("file"), "x");
  for (const char* function : {"open64", "fstat64", "fcntl", "ftruncate64"}) {
    SCOPED_TRACE(function);
    qmtest::SyscallFault fault(function, {.error = EINTR});
    Opened opened = open(path("file"), O_WRONLY | O_TRUNC, QMFIO_LOCK_EXCLUSIVE);
    EXPECT_EQ(fault.injected(), 1u);
    ASSERT_EQ(opened.status, 0u);
    close(opened.file);
  }
}

TEST_F(FioTest, UnrepresentableNamesAndBadRequestsAreRefused) {
  TextJournal journal;
  // The euro sign has no ISO-8859-1 byte.
  EXPECT_EQ(open(qmText(temp_.path()) + U"/\u20ac", O_WRONLY | O_CREAT, QMFIO_LOCK_NONE, journal.get()).status,
            QMFIO_E_SYSTEM);
  ASSERT_EQ(journal.entries().size(), 1u);
  EXPECT_EQ(journal.entries()[0].text, systemText(EILSEQ));
  for (uint32_t lock : {3u, 7u, 11u, 16u}) EXPECT_EQ(open(path("file"), O_RDONLY, lock).status, QMFIO_E_SYSTEM);
  QMStatus status = 0;
  EXPECT_EQ(fio_->OpenFile(fio_, nullptr, 1, QMFIO_LOCK_NONE, nullptr, &status), nullptr);
  EXPECT_EQ(status, QMFIO_E_SYSTEM);
}

TEST_F(FioTest, CloseClosesTheDescriptors) {
  qmtest::writeFile(path("file"), "x");
  const size_t descriptors = openDescriptors();
  // The second case holds its lock through a second descriptor.
  for (int flags : {O_RDONLY, O_WRONLY}) {
    Opened opened = open(path("file"), flags, QMFIO_LOCK_SHARED);
    ASSERT_EQ(opened.status, 0u);
    const int fileFd = fd(opened.file);
    close(opened.file);
    EXPECT_EQ(fcntl(fileFd, F_GETFD), -1);
    EXPECT_EQ(openDescriptors(), descriptors);
  }
}

TEST_F(FioTest, AFailedCloseIsJournaled) {
  qmtest::writeFile(path("file"), "x");
  Opened opened = open(path("file"), O_RDONLY, QMFIO_LOCK_NONE);
  ASSERT_EQ(opened.status, 0u);
  const int fileFd = fd(opened.file);
  TextJournal journal;
  {
    qmtest::SyscallFault fault("close", {.error = EIO});
    close(opened.file, journal.get());
  }
  EXPECT_EQ(fcntl(fileFd, F_GETFD), -1);
  ASSERT_EQ(journal.entries().size(), 1u);
  EXPECT_EQ(journal.entries()[0].status, QMFIO_E_SYSTEM);
  EXPECT_EQ(journal.entries()[0].text, systemText(EIO));
}

// Open and close with each host event failing in turn: a failure of the
// host's encoder is out of memory, of its conversion a system failure, and
// the host holds nothing more afterwards.
TEST_F(FioTest, HostFailuresLeaveNothingBehind) {
  qmtest::writeFile(path("file"), "x");
  const std::u32string name = qmText(path("file"));
  qmtest::sweepAll(
      host_,
      [&] {
        Opened opened = open(name, O_RDONLY, QMFIO_LOCK_SHARED);
        if (opened.file != nullptr) close(opened.file);
        return opened.status;
      },
      [](const qmtest::SweepStep& step) {
        if (!step.injected) {
          EXPECT_EQ(step.status, 0u);
        } else if (step.kind == qmhost::Event::CreateTranscoder) {
          EXPECT_EQ(step.status, QMFIO_E_NOMEM);
        } else if (step.kind == qmhost::Event::Transcode) {
          EXPECT_EQ(step.status, QMFIO_E_SYSTEM);
        }
      });
}

}  // namespace
}  // namespace fiotest
