// Every public operation that makes system calls, with each call it makes
// failing in turn: the n-th call of each kind fails with every error number
// the operation maps, with EIO, with EINTR (retried: the operation succeeds)
// and, for the calls that transfer bytes, returns a short count.  After each
// run the status is the one the operation gives for that error, the journal
// holds the system text exactly when the operation journals, no descriptor,
// stream, block or object is left alive, and the disk holds nothing the
// operation does not allow.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "fs/fs_fixture.h"
#include "qmioe/dir.h"
#include "qmioe/paths.h"

namespace qmtest {
namespace {

// Every call the shim can fail, by the name it is armed with.
constexpr const char* kCalls[] = {
    "write",  "pwrite64", "read",      "pread64",  "fsync",   "lseek64",   "ftruncate64", "opendir",
    "readdir64", "readdir64_r", "closedir", "mkdir", "rmdir", "unlink",    "rename",      "stat64",
    "lstat64", "fstat64", "statvfs64", "fstatvfs64", "getcwd", "open64",   "close",       "fcntl",
    "openat64", "fstatat64", "unlinkat", "fdopendir", "mkdirat",
};
constexpr const char* kTransferring[] = {"write", "pwrite64", "read", "pread64"};

bool transfers(const std::string& call) {
  for (const char* name : kTransferring)
    if (call == name) return true;
  return false;
}

// What a failure gives.  call null: any call; error 0: any error not named
// before (EINTR is matched only by name); nth 0: any call of the kind.
// First match wins; without one the status is IOE_E_SYSTEM, journaled.
struct Row {
  const char* call;
  int error;
  QMStatus status;
  bool journals = false;
  unsigned nth = 0;
};

// A table of (error, status) for each of the calls named.
struct Mapping {
  int error;
  QMStatus status;
};
std::vector<Row> rowsFor(std::initializer_list<const char*> calls, std::initializer_list<Mapping> table) {
  std::vector<Row> rows;
  for (const char* call : calls)
    for (const Mapping& mapping : table) rows.push_back({call, mapping.error, mapping.status});
  return rows;
}
std::vector<Row> operator+(std::vector<Row> a, const std::vector<Row>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One row per error number for one call (and EINTR's own row left out).
std::vector<Row> everyError(const char* call, QMStatus status, bool journals, unsigned nth = 0) {
  std::vector<Row> rows = {{call, 0, status, journals, nth}};
  for (int error : {EIO, EPERM, EACCES, EROFS, ENOENT, ENOTDIR, EISDIR, EBUSY, EAGAIN, ETXTBSY, ENOMEM, EDEADLK,
                    ENOLCK, EFBIG, ENOSPC, EDQUOT, EBADF, EINVAL})
    rows.push_back({call, error, status, journals, nth});
  return rows;
}

struct Operation {
  std::string name;
  std::function<void()> prepare;           // before the run, no fault armed
  std::function<QMStatus()> run;           // the operation, with the fault armed
  std::function<void(QMStatus)> finish;    // after the run: release, and check the disk
  std::vector<Row> rows;                   // the operation's own table of failures
  QMStatus success = QM_OK;                // what a run without a failure gives
  QMStatus shortCount = QM_OK;             // what a short count of one byte gives
  std::vector<int> extraErrors = {};       // error numbers to try beyond those the rows name
};

struct Outcome {
  QMStatus status;
  bool journals;
};

Outcome expected(const Operation& operation, const std::string& call, unsigned nth, int error) {
  for (const Row& row : operation.rows) {
    if (row.call != nullptr && call != row.call) continue;
    if (row.nth != 0 && row.nth != nth) continue;
    if (row.error == 0 ? error == EINTR : row.error != error) continue;
    return {row.status, row.journals};
  }
  if (error == EINTR) return {operation.success, false};
  return {IOE_E_SYSTEM, true};
}

class SyscallSweepTest : public FsTest {
 protected:
  // Runs one operation with one fault armed and checks what it left.
  void runOnce(const Operation& operation, const std::string& call, FaultPlan plan, Outcome outcome) {
    SCOPED_TRACE(testing::Message() << operation.name << ": " << call << " #" << plan.nth << " "
                                    << (plan.shortCount >= 0 ? std::string("short") : systemText(plan.error)));
    const size_t descriptors = openDescriptors();
    const qmhost::Census before = host().accounting().census();
    lastError_ = systemText(plan.error);
    shortRun_ = plan.shortCount >= 0;
    call_ = call;
    if (operation.prepare) operation.prepare();
    journal_->clear();
    QMStatus status;
    unsigned injected;
    {
      SyscallFault fault(call, plan);
      status = operation.run();
      injected = fault.injected();
    }
    const std::vector<std::string> texts = journalTexts();
    if (operation.finish) operation.finish(status);
    journal_->clear();
    // A cut call whose next call fails: the failure's outcome when that
    // next call came.
    if (plan.thenError != 0 && injected == 2) {
      outcome = expected(operation, call, plan.nth + 1, plan.thenError);
      injected = 1;
    }
    EXPECT_EQ(injected, 1u);
    EXPECT_EQ(statusName(status), statusName(outcome.status));
    EXPECT_EQ(texts, outcome.journals ? std::vector<std::string>{systemText(plan.error)} : std::vector<std::string>{});
    EXPECT_EQ(openDescriptors(), descriptors) << "a descriptor or a directory stream was left open";
    const qmhost::Census after = host().accounting().census();
    EXPECT_TRUE(after.sameLive(before)) << "left alive\n  before: " << qmhost::describe(before)
                                        << "\n  after:  " << qmhost::describe(after);
    EXPECT_EQ(after.doubleDestroys, before.doubleDestroys);
    EXPECT_EQ(after.misuses, before.misuses);
  }

  // The calls of each kind a run makes, counted without a failure.
  unsigned count(const Operation& operation, const std::string& call) {
    if (operation.prepare) operation.prepare();
    QMStatus status;
    unsigned calls;
    {
      SyscallFault counting(call, {.nth = 0});
      status = operation.run();
      calls = counting.calls();
    }
    journal_->clear();
    if (operation.finish) operation.finish(status);
    EXPECT_EQ(statusName(status), statusName(operation.success)) << operation.name << " without a failure";
    return calls;
  }

  void sweep(const Operation& operation) {
    std::set<int> errors = {EIO, EINTR};
    for (const Row& row : operation.rows)
      if (row.error != 0) errors.insert(row.error);
    errors.insert(operation.extraErrors.begin(), operation.extraErrors.end());
    unsigned kinds = 0;
    for (const char* call : kCalls) {
      const unsigned calls = count(operation, call);
      if (calls != 0) ++kinds;
      for (unsigned nth = 1; nth <= calls; ++nth) {
        for (int error : errors)
          runOnce(operation, call, {.nth = nth, .error = error}, expected(operation, call, nth, error));
        if (transfers(call)) {
          runOnce(operation, call, {.nth = nth, .shortCount = 1}, {operation.shortCount, false});
          // A reader that goes on after a short count and then fails steps
          // back over what it got, so that nothing is lost.
          runOnce(operation, call, {.nth = nth, .error = EIO, .shortCount = 1, .thenError = EIO},
                  {operation.shortCount, false});
        }
        if (testing::Test::HasFailure()) return;  // one report per operation is enough
      }
    }
    EXPECT_GT(kinds, 0u) << operation.name << " made no system call";
  }

  // The journal's records since the run began: the system text of each
  // IOE_E_SYSTEM record; a record of another status (the file service
  // journals its own) stands for the text, which the host keeps only for
  // IOE_E_SYSTEM, as the text of the run's error.
  std::vector<std::string> journalTexts() {
    std::vector<std::string> texts;
    for (const qmhost::JournalRecord& record : journal_->records()) {
      EXPECT_EQ(record.call, qmhost::JournalCall::StatusToJnl);
      EXPECT_EQ(record.severity, 4u);
      texts.push_back(record.status == IOE_E_SYSTEM ? record.insertUtf8() : lastError_);
    }
    return texts;
  }
  std::string lastError_;
  bool shortRun_ = false;  // the run's fault is a short count
  std::string call_;       // the call the run's fault is armed for
};

// ---- Names, information and the file system ----

TEST_F(SyscallSweepTest, NamesAndInformation) {
  ScopedCwd cwd(temp_.path());
  writeFile(at("f"), "12345");
  const std::u32string relativeName = qm("f");
  const std::u32string name = qm(at("f"));
  const std::u32string folder = qm(temp_.path());
  const std::vector<Operation> operations = {
      {.name = "expand",
       .run =
           [&] {
             QMChar* expanded = nullptr;
             uint32_t size = 0;
             const QMStatus status = bkioeexpand_path(ext(), units(relativeName), length(relativeName), &expanded,
                                                      &size);
             if (expanded != nullptr) bkioeexpand_path_free(ext()->pool, expanded);
             return status;
           },
       .rows = {{"getcwd", 0, IOE_E_FAILED}}},
      {.name = "build",
       .run =
           [&] {
             QMChar* built = nullptr;
             int32_t size = 0;
             const QMStatus status = bkioebuildpath(ext(), nullptr, 0, units(relativeName),
                                                    length(relativeName), nullptr, 0, &built, &size);
             if (built != nullptr) bkioebuildpathdestroy(ext(), built);
             return status;
           },
       .rows = {{"getcwd", 0, IOE_E_FAILED}}},
      // With no directory the unique name is relative, and its build asks
      // for the current directory; that is its only system call.
      {.name = "createname",
       .run =
           [&] {
             const std::u32string prefix = qm("w");
             const UniqueNameRequest request = {.prefix = units(prefix),
                                                .prefixLength = length(prefix),
                                                .flags = UNIQUE_NAME_PREFIX};
             QMChar* made = nullptr;
             uint32_t size = 0;
             const QMStatus status = qmioecreatename(ext(), nullptr, 0, &request, &made, &size);
             if (made != nullptr) bkioebuildpathdestroy(ext(), made);
             return status;
           },
       .rows = {{"getcwd", 0, IOE_E_FAILED}}},
      {.name = "info",
       .run = [&] {
         return listStatus([&](QMStatus* status) {
           return qmioeinfo(ext(), ext()->pool, units(name), length(name), status);
         });
       },
       .rows = rowsFor({"stat64"}, {{ENOENT, IOE_E_NOTFOUND}, {EACCES, IOE_E_ACCESS}})},
      {.name = "fsinfo",
       .run = [&] {
         return listStatus([&](QMStatus* status) { return qmioefsinfo(ext(), units(folder), length(folder), status); });
       },
       .rows = rowsFor({"statvfs64"}, {{ENOENT, IOE_E_NOTFOUND}, {ENOTDIR, IOE_E_NOTFOUND},
                                       {ENOLINK, IOE_E_NOTFOUND}, {EACCES, IOE_E_ACCESS},
                                       {ENAMETOOLONG, IOE_E_NAMETOOLONG}})},
      {.name = "exist",
       .run = [&] { return exist(at("f")); },
       .rows = rowsFor({"stat64"}, {{ENOENT, IOE_E_NOTFOUND}, {EACCES, IOE_E_ACCESS}})},
  };
  for (const Operation& operation : operations) sweep(operation);
}

// The names as they were: what a refused change must leave.
std::string snapshot(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "-";
  if (S_ISDIR(st.st_mode)) return "d";
  return "f:" + readFile(path);
}

// The tree root/d/f, and root/g unless only a chain is asked for (whose
// removal meets its calls in one order).
void makeTree(const std::string& root, bool chain = false) {
  removeTree(root);
  ASSERT_EQ(mkdir(root.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((root + "/d").c_str(), 0777), 0);
  writeFile(root + "/d/f", "ff");
  if (!chain) writeFile(root + "/g", "g");
}

TEST_F(SyscallSweepTest, ChangesByName) {
  const std::vector<Row> removeRows =
      // A failed directory test is "not found"; it journals what its own
      // table lacks.  The test is the open of the folder that holds the
      // name and the status lookup in it.
      rowsFor({"open64", "fstatat64"}, {{ENOENT, IOE_E_NOTFOUND}, {EACCES, IOE_E_NOTFOUND}}) +
      std::vector<Row>{{"open64", 0, IOE_E_NOTFOUND, true},
                       {"fstatat64", 0, IOE_E_NOTFOUND, true},
                       {"closedir", 0, QM_OK},
                       {"close", 0, QM_OK}} +
      rowsFor({"unlinkat"},
              {{EPERM, IOE_E_ACCESS}, {EACCES, IOE_E_ACCESS}, {EROFS, IOE_E_ACCESS}, {ENOENT, IOE_E_NOTFOUND},
               {ENOTDIR, IOE_E_NOTFOUND}, {ETXTBSY, IOE_E_INUSE}, {ENOTEMPTY, IOE_E_NOTEMPTY}}) +
      rowsFor({"opendir", "openat64", "fdopendir"}, {{EACCES, IOE_E_ACCESS}, {ENOENT, IOE_E_NOTFOUND},
                                                      {ENOTDIR, IOE_E_NOTFOUND}, {ENAMETOOLONG, IOE_E_NAMETOOLONG}});
  const std::vector<Row> makeRows = rowsFor(
      {"mkdir"}, {{EPERM, IOE_E_ACCESS}, {EACCES, IOE_E_ACCESS}, {EROFS, IOE_E_ACCESS}, {ENOENT, IOE_E_PATHNOTFOUND},
                  {ENOTDIR, IOE_E_PATHNOTFOUND}, {ETXTBSY, IOE_E_INUSE}, {ENOSPC, IOE_E_NOSPACE}});
  const std::vector<Operation> operations = {
      {.name = "makedirectory (new)",
       .run = [&] { return makeDirectory(at("d")); },
       .finish =
           [&](QMStatus status) {
             EXPECT_EQ(exists(at("d")), status == QM_OK) << "a failed make leaves no directory";
             rmdir(at("d").c_str());
           },
       // An injected EEXIST with nothing there: the name is taken by no directory.
       .rows = std::vector<Row>{{"mkdir", EEXIST, IOE_E_EXISTS}} + makeRows,
       .extraErrors = {EEXIST}},
      {.name = "makedirectory (existing)",
       .prepare = [&] { mkdir(at("e").c_str(), 0777); },
       .run = [&] { return makeDirectory(at("e")); },
       .finish = [&](QMStatus) { EXPECT_EQ(snapshot(at("e")), "d"); rmdir(at("e").c_str()); },
       // mkdir meets the directory: EEXIST, and the directory test says it is one.
       // A directory test that cannot look gives its own status.
       .rows = std::vector<Row>{{"mkdir", EEXIST, QM_OK}, {"stat64", ENOENT, IOE_E_EXISTS},
                                {"stat64", EACCES, IOE_E_ACCESS}} +
               makeRows,
       .extraErrors = {EEXIST}},
      {.name = "remove (file)",
       .prepare = [&] { writeFile(at("r"), "r"); },
       .run = [&] { return remove(at("r")); },
       .finish =
           [&](QMStatus status) {
             EXPECT_EQ(snapshot(at("r")), status == QM_OK ? "-" : "f:r");
             ::unlink(at("r").c_str());
           },
       .rows = removeRows},
      {.name = "remove (tree)",
       .prepare = [&] { makeTree(at("t"), true); },
       .run = [&] { return remove(at("t"), IOE_REMOVE_TREE); },
       // "Not empty" from the first rmdir of a folder is what empties it.
       .finish =
           [&](QMStatus status) {
             if (status == QM_OK) {
               EXPECT_FALSE(exists(at("t")));
             }
             removeTree(at("t"));
           },
       .rows = std::vector<Row>{{"unlinkat", ENOTEMPTY, QM_OK, false, 1}, {"unlinkat", ENOTEMPTY, QM_OK, false, 2}} +
               removeRows},
      {.name = "rename",
       .prepare = [&] { writeFile(at("a"), "a"); writeFile(at("b"), "b"); },
       .run = [&] { return rename(at("a"), at("b")); },
       .finish =
           [&](QMStatus status) {
             EXPECT_EQ(snapshot(at("a")), status == QM_OK ? "-" : "f:a");
             EXPECT_EQ(snapshot(at("b")), status == QM_OK ? "f:a" : "f:b") << "a failed rename leaves both names";
             ::unlink(at("a").c_str());
             ::unlink(at("b").c_str());
           },
       .rows = rowsFor({"rename"}, {{EPERM, IOE_E_ACCESS}, {EACCES, IOE_E_ACCESS}, {EROFS, IOE_E_ACCESS},
                                    {ENOMEM, QM_E_NOMEM}, {ENOSPC, IOE_E_NOSPACE}})},
  };
  for (const Operation& operation : operations) sweep(operation);
}

// ---- Directories and copies ----

class DirectorySweepTest : public SyscallSweepTest {
 protected:
  IoeDirHandle* openDirectory(const std::string& where, QMStatus* status) {
    const std::u32string text = qm(where);
    IoeDirHandle* handle =
        ext()->directoryOpen(ext(), units(text), static_cast<int32_t>(text.size()), 0, 0, 0, nullptr, status);
    if (handle != nullptr) handle->journal = journal_->get();
    return handle;
  }
  // Opens the folder "l" (members a, b, c) for the operation of a handle.
  void prepareHandle() {
    QMStatus status = 0;
    handle_ = openDirectory(at("l"), &status);
    ASSERT_EQ(statusName(status), statusName(QM_OK));
  }
  void closeHandle(QMStatus) {
    if (handle_ != nullptr) {
      EXPECT_EQ(handle_->close(handle_), QM_OK);
    }
    handle_ = nullptr;
  }
  IoeDirHandle* handle_ = nullptr;
};

// A copy's target: nothing, or (for a refused copy) a prefix of the source.
void expectCopied(const std::string& source, const std::string& target, QMStatus status) {
  if (status == QM_OK) {
    EXPECT_EQ(snapshot(target), snapshot(source));
    return;
  }
  const std::string left = snapshot(target);
  if (left == "-") return;
  ASSERT_EQ(left.substr(0, 2), "f:") << "a refused file copy leaves no directory";
  EXPECT_EQ(readFile(source).substr(0, left.size() - 2), left.substr(2)) << "a partial target holds a prefix";
}

// The closes of the sources of a copy of files files: every second close.
std::vector<Row> sourceCloses(unsigned files) {
  std::vector<Row> rows;
  for (unsigned file = 1; file <= files; ++file)
    for (int error : {0, ENXIO, ENOSPC, EFBIG, EDQUOT}) rows.push_back({"close", error, QM_OK, false, 2 * file});
  return rows;
}

// Calls whose failure, at the places named, the operation gets over:
// any error gives status.
std::vector<Row> passedOver(const char* call, std::initializer_list<unsigned> places, QMStatus status = QM_OK) {
  std::vector<Row> rows;
  for (unsigned nth : places) rows.push_back({call, 0, status, false, nth});
  return rows;
}

// The directory opens of a tree copy, at the places named: a failure is
// mapped as a directory stream's open maps it.
std::vector<Row> directoryOpens(std::initializer_list<unsigned> places) {
  std::vector<Row> rows;
  for (unsigned nth : places) {
    for (const Mapping& mapping : {Mapping{EACCES, IOE_E_ACCESS}, Mapping{ENOENT, IOE_E_NOTFOUND},
                                   Mapping{ENOTDIR, IOE_E_NOTFOUND}, Mapping{ENAMETOOLONG, IOE_E_NAMETOOLONG}})
      rows.push_back({"openat64", mapping.error, mapping.status, false, nth});
    rows.push_back({"openat64", 0, IOE_E_SYSTEM, true, nth});
  }
  return rows;
}

TEST_F(DirectorySweepTest, DirectoriesAndCopies) {
  mkdir(at("l").c_str(), 0777);
  for (const char* member : {"a", "b", "c"}) writeFile(at("l") + "/" + member, member);
  const std::u32string member = qm("b");
  // Closing a stream releases it whatever closedir says.
  const std::vector<Row> openRows = std::vector<Row>{{"closedir", 0, QM_OK}} + rowsFor({"opendir", "openat64", "open64", "fdopendir"},
                                            {{EACCES, IOE_E_ACCESS}, {ENOENT, IOE_E_NOTFOUND},
                                             {ENOTDIR, IOE_E_NOTFOUND}, {ENAMETOOLONG, IOE_E_NAMETOOLONG}});
  const std::vector<Row> memberRows = rowsFor({"stat64", "fstatat64"}, {{ENOENT, IOE_E_NOTFOUND}, {EACCES, IOE_E_ACCESS}});
  const std::string source(10000, 's');
  writeFile(at("src"), source);
  makeTree(at("tree"), true);
  // The first status asked for is the target's: a target that cannot be
  // tested counts as one that does not exist.
  const std::vector<Row> copyRows =
      std::vector<Row>{{"stat64", ENOENT, QM_OK, false, 1}, {"stat64", EACCES, QM_OK, false, 1},
                       {"stat64", 0, QM_OK, true, 1}} +
      rowsFor({"openat64"}, {{EACCES, IOE_E_ACCESS}, {EROFS, IOE_E_ACCESS}, {ENOTDIR, IOE_E_PATHNOTFOUND},
                             {ETXTBSY, IOE_E_INUSE}, {EEXIST, IOE_E_EXISTS}}) +
      rowsFor({"write", "close"}, {{ENXIO, IOE_E_NOTSUPPORTED}, {ENOSPC, IOE_E_NOSPACE}, {EFBIG, IOE_E_NOSPACE},
                                   {EDQUOT, IOE_E_NOSPACE}}) +
      rowsFor({"mkdirat"}, {{EPERM, IOE_E_ACCESS}, {EACCES, IOE_E_ACCESS}, {EROFS, IOE_E_ACCESS},
                            {ENOENT, IOE_E_PATHNOTFOUND}, {ENOTDIR, IOE_E_PATHNOTFOUND}, {EEXIST, IOE_E_EXISTS},
                            {ETXTBSY, IOE_E_INUSE}, {ENOSPC, IOE_E_NOSPACE}}) +
      rowsFor({"fstatat64", "fstat64"}, {{ENOENT, IOE_E_NOTFOUND}, {EACCES, IOE_E_ACCESS}}) +
      std::vector<Row>{{"openat64", 0, IOE_E_FAILED, true},
                       {"read", 0, IOE_E_FAILED, true},
                       {"write", 0, IOE_E_FAILED, true},
                       {"close", 0, IOE_E_FAILED, true}};
  const std::vector<Operation> operations = {
      {.name = "directory open and close",
       .run =
           [&] {
             QMStatus status = 0;
             IoeDirHandle* handle = openDirectory(at("l"), &status);
             if (handle != nullptr) {
               EXPECT_EQ(handle->close(handle), QM_OK);
             }
             return status;
           },
       .rows = openRows},
      {.name = "readdir",
       .prepare = [&] { prepareHandle(); },
       .run =
           [&] {
             QMChar buffer[64];
             int32_t size = 64;
             return handle_->readdir(handle_, buffer, &size);
           },
       .finish = [&](QMStatus status) { closeHandle(status); },
       .rows = {{"readdir64", 0, IOE_E_SYSTEM, true}, {"readdir64_r", 0, IOE_E_SYSTEM, true}}},
      {.name = "memberexist",
       .prepare = [&] { prepareHandle(); },
       .run = [&] { return handle_->memberexist(handle_, units(member), static_cast<int32_t>(member.size())); },
       .finish = [&](QMStatus status) { closeHandle(status); },
       .rows = memberRows},
      {.name = "memberlist",
       .prepare = [&] { prepareHandle(); },
       .run =
           [&] {
             return listStatus([&](QMStatus* status) {
               int64_t count = 0;
               return handle_->memberlist(handle_, ext()->pool, IOE_LIST_ATTRIBUTES, &count, status);
             });
           },
       .finish = [&](QMStatus status) { closeHandle(status); },
       .rows = memberRows},
      {.name = "directory list",
       .run =
           [&] {
             return listStatus([&](QMStatus* status) {
               const std::u32string text = qm(at("l"));
               int64_t count = 0;
               return ext()->directoryList(ext(), units(text), length(text), IOE_LIST_PATH, IOE_LIST_ATTRIBUTES,
                                           &count, status);
             });
           },
       // A member whose status cannot be read is listed with its attributes unknown.
       .rows = openRows + rowsFor({"fstatat64"}, {{0, QM_OK}, {ENOENT, QM_OK}, {EACCES, QM_OK}})},
      {.name = "copy (file)",
       .run =
           [&] {
             const std::u32string from = qm(at("src")), to = qm(at("dst"));
             return ext()->copy(ext(), units(from), length(from), units(to), length(to));
           },
       .finish =
           [&](QMStatus status) {
             expectCopied(at("src"), at("dst"), status);
             ::unlink(at("dst").c_str());
           },
       // The second close is the source's, whose failure loses nothing.
       .rows = sourceCloses(1) + copyRows,
       .shortCount = QM_OK,
       .extraErrors = {ENOSPC}},
      {.name = "copy (tree)",
       .run =
           [&] {
             const std::u32string from = qm(at("tree")), to = qm(at("copy"));
             return ext()->copy(ext(), units(from), length(from), units(to), length(to));
           },
       .finish =
           [&](QMStatus status) {
             if (status == QM_OK) {
               EXPECT_EQ(snapshot(at("copy/d/f")), "f:ff");
             }
             removeTree(at("copy"));
           },
       // The tree is the chain tree/d/f.  The copy first reads the
       // file-creation mask (open64, read and close #1), whose failure only
       // keeps each directory to its owner's bits.  It opens the target
       // directory, then the source directory, at each of the two levels
       // (openat64 #1 to #4), closing the top target's descriptor as it goes
       // down (close #2), then the source file and its target (#5, #6),
       // and at last the top target again through d's ".." (#7).  The
       // file's target is closed third; the other closes lose nothing.
       .rows = passedOver("open64", {1}) + passedOver("read", {1}) + passedOver("close", {1, 2, 4, 5, 6}) +
               directoryOpens({1, 2, 3, 4, 7}) + copyRows + openRows},
  };
  for (const Operation& operation : operations) sweep(operation);
}

// ---- Files ----

struct Kind {
  const char* name;
  uint32_t format;
  uint32_t buffered;
};
constexpr Kind kKinds[] = {
    {"binary", IOE_RECFM_BINARY, 0},   {"binary buffered", IOE_RECFM_BINARY, 1},
    {"variable", IOE_RECFM_VARIABLE, 0}, {"variable buffered", IOE_RECFM_VARIABLE, 1},
    {"stream", IOE_RECFM_STREAM, 0},   {"stream buffered", IOE_RECFM_STREAM, 1},
};

class FileSweepTest : public SyscallSweepTest {
 protected:
  IoeFile* openFile(const std::string& where, OpenOptions options, QMStatus* status) {
    options.journal = journal_->get();
    const std::u32string text = qm(where);
    IoeOpenParams params = makeParams(options);
    return ext()->open(ext(), units(text), static_cast<int32_t>(text.size()), &params, 0, 0, nullptr, status);
  }
  void prepareFile(OpenOptions options, const std::string& contents) {
    writeFile(at("f"), contents);
    QMStatus status = 0;
    file_ = openFile(at("f"), options, &status);
    ASSERT_EQ(statusName(status), statusName(QM_OK));
  }
  void closeFile(QMStatus) {
    if (file_ != nullptr) file_->close(file_);
    file_ = nullptr;
  }
  // Reads to the end of the file or a failure, gathering what is delivered.
  QMStatus readOn() {
    QMStatus status = QM_OK;
    for (int i = 0; i < 100 && ioe_status_ok(status); ++i) {
      void* data = nullptr;
      uint32_t size = 16;  // what a binary read asks for
      status = file_->read(file_, &data, &size, 0, nullptr);
      if (ioe_status_ok(status)) {
        bytes_ += std::string(static_cast<const char*>(data), size);
        delivered_ += std::string(static_cast<const char*>(data), size) + "|";
        if (status == QM_OK) delivered_ += "\n";
      }
    }
    return status;
  }
  QMStatus writeRecord(const std::string& record) {
    return file_->write(file_, record.data(), static_cast<uint32_t>(record.size()), 0, nullptr);
  }
  // The records read to the end of "line one\nline two\n" with each
  // system read cut to `cut` bytes (-1: not cut): each with its status.
 public:
  std::vector<std::string> readRecords(const Kind& kind, int cut) {
    const OpenOptions options{.access = IOE_ACCESS_INPUT, .recordFormat = kind.format, .buffered = kind.buffered,
                              .recordLength = 16, .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8};
    prepareFile(options, "line one\nline two\n");
    std::vector<std::string> records;
    {
      std::optional<SyscallFault> shortReads;
      if (cut >= 0) shortReads.emplace("read", FaultPlan{.persistent = true, .shortCount = cut});
      QMStatus status = QM_OK;
      for (int i = 0; i < 100 && ioe_status_ok(status); ++i) {
        void* data = nullptr;
        uint32_t size = 16;
        status = file_->read(file_, &data, &size, 0, nullptr);
        records.push_back(statusName(status) + " " +
                          (ioe_status_ok(status) ? std::string(static_cast<const char*>(data), size) : ""));
      }
    }
    closeFile(QM_OK);
    return records;
  }

 protected:
  IoeFile* file_ = nullptr;
  std::string delivered_;  // the records a read delivered, each ended by "|" (and a line end when whole)
  std::string reference_;  // those of the run without a failure
  std::string bytes_, referenceBytes_;  // the same without the record ends
};

TEST_F(FileSweepTest, EveryFileOperation) {
  const std::string before = "line one\nline two\n";
  // The file service's open: each failure journaled with its own status.
  std::vector<Row> openRows;
  for (const char* call : {"open64", "openat64"})
    for (const Mapping& m : {Mapping{ENOTDIR, IOE_E_PATHNOTFOUND}, {EACCES, IOE_E_ACCESS}, {EPERM, IOE_E_ACCESS},
                             {EROFS, IOE_E_ACCESS}, {EISDIR, IOE_E_OPENREFUSED}, {EBUSY, IOE_E_INUSE},
                             {EAGAIN, IOE_E_INUSE}, {ETXTBSY, IOE_E_INUSE}, {ENOMEM, QM_E_NOMEM},
                             {ENOENT, IOE_E_NOTFOUND}})
      openRows.push_back({call, m.error, m.status, true});
  for (const Mapping& m : {Mapping{EAGAIN, IOE_E_INUSE}, {EACCES, IOE_E_INUSE}, {EDEADLK, IOE_E_INUSE},
                           {ENOLCK, IOE_E_INUSE}, {ENOMEM, QM_E_NOMEM}})
    openRows.push_back({"fcntl", m.error, m.status, true});
  // Looking for a mark at the start of a file open for writing is best
  // effort: a file whose start cannot be read is taken to hold none.  The
  // file service asks for the status only of a file it opens for reading
  // (whose failure is journaled), so at any other open the status asked
  // for is the mark's.  A write-only descriptor cannot read the start: an
  // append opens the file a second time to read it (the second open64) and
  // closes that descriptor (the first close), whose result is not examined.
  auto openRowsFor = [&](uint32_t access) {
    std::vector<Row> rows = openRows;
    if (access == IOE_ACCESS_APPEND)
      rows = everyError("open64", QM_OK, false, 2) + everyError("close", QM_OK, false, 1) + rows;
    for (int error : {0, EIO, EACCES, EPERM, EROFS, ENOTDIR, EISDIR, EBUSY, EAGAIN, ETXTBSY, ENOMEM, ENOENT,
                      EDEADLK, ENOLCK}) {
      rows.insert(rows.begin(), Row{"pread64", error, QM_OK});
      if (access != IOE_ACCESS_INPUT) rows.insert(rows.begin(), Row{"fstat64", error, QM_OK});
    }
    return rows;
  };
  // Reads and writes are never journaled.
  const std::vector<Row> transferRows = {{"write", EFBIG, IOE_E_NOSPACE}, {"write", ENOSPC, IOE_E_NOSPACE},
                                         {"write", EDQUOT, IOE_E_NOSPACE}, {"pwrite64", ENOSPC, IOE_E_NOSPACE},
                                         {"write", 0, IOE_E_SYSTEM},       {"pwrite64", 0, IOE_E_SYSTEM},
                                         {"read", 0, IOE_E_SYSTEM},        {"pread64", 0, IOE_E_SYSTEM}};
  const std::vector<Row> flushRows = {{"fsync", EINVAL, QM_OK},         {"fsync", EBADF, IOE_E_BADHANDLE},
                                      {"fsync", EIO, IOE_E_SYSTEM},     {"fsync", ENOSPC, IOE_E_NOSPACE},
                                      {"fsync", 0, IOE_E_FAILED, true}};
  for (const Kind& kind : kKinds) {
    const OpenOptions output{.access = IOE_ACCESS_OUTPUT, .recordFormat = kind.format, .buffered = kind.buffered,
                             .recordLength = 16, .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8};
    OpenOptions input = output;
    input.access = IOE_ACCESS_INPUT;
    OpenOptions update = output;
    update.access = IOE_ACCESS_UPDATE;
    update.buffered = 0;
    OpenOptions append = output;
    append.access = IOE_ACCESS_APPEND;
    const std::string k = kind.name;
    reference_.clear();
    referenceBytes_.clear();
    std::vector<Operation> operations;
    for (const auto& [what, options] : {std::pair{"input", input}, std::pair{"update", update},
                                        std::pair{"append", append}}) {
      operations.push_back(
          {.name = k + ": open for " + what,
           .prepare = [&] { writeFile(at("f"), before); },
           .run =
               [&, options] {
                 QMStatus status = 0;
                 file_ = openFile(at("f"), options, &status);
                 return status;
               },
           .finish =
               [&](QMStatus status) {
                 if (status == QM_OK) {
                   EXPECT_NE(file_, nullptr);
                   closeFile(status);
                 }
                 file_ = nullptr;
                 EXPECT_EQ(readFile(at("f")), before) << "an open changes nothing in the file";
               },
           .rows = openRowsFor(options.access)});
    }
    operations.push_back({.name = k + ": write and close",
                          .prepare = [&] { prepareFile(output, ""); },
                          .run =
                              [&] {
                                const QMStatus written = writeRecord("record");
                                const QMStatus closed = file_->close(file_);
                                file_ = nullptr;
                                return written != QM_OK ? written : closed;
                              },
                          // The file service closes the descriptor and journals a failure;
                          // the close's result is not examined.  An unbuffered text file
                          // asks where it stands before the mark (note: journaled); when
                          // it cannot tell, the write fails and writes nothing.
                          .rows = everyError("close", QM_OK, true) + everyError("lseek64", IOE_E_FAILED, true, 1) +
                                  transferRows + flushRows});
    operations.push_back({.name = k + ": flush",
                          .prepare = [&] { prepareFile(output, ""); ASSERT_EQ(writeRecord("record"), QM_OK); },
                          .run = [&] { return file_->flush(file_); },
                          .finish = [&](QMStatus status) { closeFile(status); },
                          .rows = transferRows + flushRows});
    operations.push_back({.name = k + ": read",
                          .prepare = [&] { prepareFile(input, before); },
                          // Every record to the end: a reader that read ahead at the open
                          // still meets the system at the end.
                          .run =
                              [&] {
                                delivered_.clear();
                                bytes_.clear();
                                return readOn();
                              },
                          // A read that reaches the end delivers what a read without a failure
                          // does, and so does reading on after a failed system read.
                          .finish =
                              [&](QMStatus status) {
                                const bool readFailed = call_ == "read" || call_ == "pread64";
                                if (status != IOE_E_EOF && readFailed && file_ != nullptr) status = readOn();
                                closeFile(status);
                                if (status != IOE_E_EOF) return;
                                if (reference_.empty()) {
                                  reference_ = delivered_;
                                  referenceBytes_ = bytes_;
                                }
                                EXPECT_EQ(bytes_, referenceBytes_);
                                // A binary read may deliver less than it asked for; a
                                // record reader's records do not depend on how the
                                // system cut the bytes (short counts: a disabled test
                                // below shows where they do).
                                if (kind.format != IOE_RECFM_BINARY && !shortRun_) {
                                  EXPECT_EQ(delivered_, reference_);
                                }
                              },
                          // An unbuffered record reader steps back over bytes it read
                          // ahead: a failed step is the point's failure.
                          .rows = everyError("lseek64", IOE_E_FAILED, true) + transferRows,
                          .success = IOE_E_EOF,
                          .shortCount = IOE_E_EOF});
    operations.push_back({.name = k + ": truncate",
                          .prepare = [&] { prepareFile(update, before); },
                          .run =
                              [&] {
                                const uint64_t size = 4;
                                return file_->truncate(file_, &size);
                              },
                          .finish = [&](QMStatus status) { closeFile(status); },
                          // Then the mark is decided again, best effort as at the open:
                          // where the file stands, its size and its start.
                          .rows = everyError("lseek64", QM_OK, false) + everyError("fstat64", QM_OK, false) +
                                  everyError("pread64", QM_OK, false)});
    if (kind.buffered == 0) {
      operations.push_back({.name = k + ": note",
                            .prepare = [&] { prepareFile(update, before); },
                            .run =
                                [&] {
                                  uint64_t position = 0;
                                  return file_->note(file_, &position);
                                },
                            .finish = [&](QMStatus status) { closeFile(status); },
                            .rows = {{"lseek64", 0, IOE_E_FAILED, true}}});
      operations.push_back({.name = k + ": point",
                            .prepare = [&] { prepareFile(update, before); },
                            .run =
                                [&] {
                                  uint64_t position = 3;
                                  return file_->point(file_, &position, 0);
                                },
                            .finish = [&](QMStatus status) { closeFile(status); },
                            .rows = {{"lseek64", 0, IOE_E_FAILED, true}}});
    }
    for (const Operation& operation : operations) sweep(operation);
  }
}

// The records a reader delivers from "line one\nline two\n" with every
// system read cut to `cut` bytes: each record whole, as without the cut.
std::vector<std::string> recordsRead(FileSweepTest& test, const Kind& kind, int cut);

// A system read may return fewer bytes than asked for: the unbuffered
// variable reader reads on until it holds a record and its line end or meets
// the end of the file, so a short read never splits a line into pieces.
// (Binary and stream reads deliver pieces of bytes: a short one is theirs.)
TEST_F(FileSweepTest, AShortSystemReadDoesNotSplitARecord) {
  for (const Kind& kind : kKinds) {
    if (kind.format != IOE_RECFM_VARIABLE) continue;
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(recordsRead(*this, kind, 3), recordsRead(*this, kind, -1));
  }
}

// An unbuffered text file owes its mark at offset 0 and asks the system where
// it stands before the first write.  When that question fails, the write
// fails too: it never goes on without the mark and reports success.
TEST_F(FileSweepTest, AFailedNoteBeforeTheMarkFailsTheWrite) {
  const OpenOptions options{.access = IOE_ACCESS_OUTPUT, .recordFormat = IOE_RECFM_VARIABLE, .recordLength = 16,
                            .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8};
  prepareFile(options, "");
  QMStatus written;
  {
    SyscallFault fault("lseek64", {.error = EIO});
    written = writeRecord("record");
  }
  closeFile(written);
  journal_->clear();
  if (written == QM_OK) {
    EXPECT_EQ(readFile(at("f")), "\xEF\xBB\xBF" "record\n") << "a write that succeeds writes the mark";
  }
  EXPECT_NE(written, QM_OK) << "the mark was dropped";
}

std::vector<std::string> recordsRead(FileSweepTest& test, const Kind& kind, int cut) {
  return test.readRecords(kind, cut);
}

}  // namespace
}  // namespace qmtest
