// Opens the system refuses: permissions (for real, as an unprivileged
// user), locks held by another open, missing files.
#include <sys/stat.h>

#include "engine/engine_fixture.h"
#include "support/unprivileged.h"

namespace {

using qmtest::EngineTest;
using qmtest::OpenOptions;

// Opens files in ways the system must refuse, and checks both the status and that a refused open
// keeps nothing allocated. The cases cover missing permissions, a lock held by another open of the
// same file, and a file that does not exist. A few lock pairs that may coexist are included, so
// that refusing everything would fail too.
class AccessTest : public EngineTest {};

// Root passes the permission checks, so the opens run as an unprivileged user; as root they would
// succeed.
TEST_F(AccessTest, PermissionDeniedForAnUnprivilegedUser) {
  qmtest::writeFile(path("secret"), "root only");
  ASSERT_EQ(::chmod(path("secret").c_str(), 0600), 0);
  // Others may enter this directory but not write to it, so creating "new" inside it is refused.
  ASSERT_EQ(::mkdir(path("closed").c_str(), 0755), 0);
  ASSERT_NO_FATAL_FAILURE(qmtest::runUnprivileged([&] {
    struct Case {
      std::string name;
      uint32_t access;
    } cases[] = {
        {path("secret"), IOE_ACCESS_INPUT},
        {path("secret"), IOE_ACCESS_APPEND},
        {path("closed") + "/new", IOE_ACCESS_OUTPUT},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      QMStatus status = 0;
      EXPECT_EQ(open(c.name, OpenOptions{.access = c.access}, &status), nullptr);
      EXPECT_EQ(status, IOE_E_ACCESS) << ioe_status_name(status);
      expectBaseline();
    }
  }));
  // Read outside the unprivileged part, where mode 0600 would refuse this read as well. The
  // refused append must not have touched the contents.
  EXPECT_EQ(qmtest::readFile(path("secret")), "root only");
}

// Both opens happen in one process, so the lock has to belong to the open file: classic POSIX
// record locks never conflict within a process.
TEST_F(AccessTest, LockHeldByAnotherOpen) {
  qmtest::writeFile(path("f"), "data");
  // Reading by default shares with another reader but keeps writers out, while updating by default
  // keeps readers out. An open that asks for no lock succeeds even against an exclusive one.
  struct Case {
    uint32_t firstAccess, firstLock, secondAccess, secondLock;
    QMStatus expected;
  } cases[] = {
      {IOE_ACCESS_UPDATE, IOE_LOCK_DEFAULT, IOE_ACCESS_INPUT, IOE_LOCK_DEFAULT, IOE_E_INUSE},
      {IOE_ACCESS_INPUT, IOE_LOCK_EXCLUSIVE, IOE_ACCESS_INPUT, IOE_LOCK_SHARED, IOE_E_INUSE},
      {IOE_ACCESS_INPUT, IOE_LOCK_DEFAULT, IOE_ACCESS_APPEND, IOE_LOCK_DEFAULT, IOE_E_INUSE},
      {IOE_ACCESS_INPUT, IOE_LOCK_DEFAULT, IOE_ACCESS_INPUT, IOE_LOCK_SHARED, QM_OK},
      {IOE_ACCESS_UPDATE, IOE_LOCK_EXCLUSIVE, IOE_ACCESS_INPUT, IOE_LOCK_NONE, QM_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstAccess << "/" << c.firstLock << " then " << c.secondAccess << "/"
                                    << c.secondLock);
    IoeFile* first = openOk(path("f"), {.access = c.firstAccess, .lockMode = c.firstLock});
    ASSERT_NE(first, nullptr);
    // Taken with the first file open, so a refused second open can be compared with exactly that
    // state.
    qmhost::Census held = host().accounting().census();
    QMStatus status = 1;
    IoeFile* second = open(path("f"), OpenOptions{.access = c.secondAccess, .lockMode = c.secondLock}, &status);
    EXPECT_EQ(status, c.expected) << ioe_status_name(status);
    if (second != nullptr) {
      EXPECT_EQ(second->close(second), QM_OK);
    } else {
      EXPECT_TRUE(host().accounting().census().sameLive(held));
    }
    // The first file stays open until the second open has been judged, since closing it would
    // release the lock under test.
    closeAndCheck(first);
  }
}

// Opening for input must not create the file.
TEST_F(AccessTest, MissingFileForInput) {
  QMStatus status = 0;
  EXPECT_EQ(open(path("missing"), OpenOptions{.access = IOE_ACCESS_INPUT}, &status), nullptr);
  EXPECT_EQ(status, IOE_E_NOTFOUND) << ioe_status_name(status);
  expectBaseline();
}

}  // namespace
