// The system-call fault shim: each interposed call fails at its turn, cuts
// its count, counts across threads, and is what every library binds to.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/elf_reader.h"
#include "support/syscall_fault.h"
#include "support/temp_dir.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // readdir_r

namespace {

using qmtest::FaultPlan;
using qmtest::SyscallFault;

// An error number none of these calls gives by itself here.
constexpr int kInjected = EDOM;

// The members are public because the lambdas in cases() reach them through a ShimTest reference.
// One fixture serves the whole loop over the cases, so the file's contents and the offset of fd_
// carry over from one case to the next.
class ShimTest : public testing::Test {
 public:
  void SetUp() override {
    qmtest::writeFile(file(), "0123456789");
    fd_ = ::open(file().c_str(), O_RDWR);
    ASSERT_GE(fd_, 0);
    dir_ = ::opendir(dir_path().c_str());
    ASSERT_NE(dir_, nullptr);
  }
  // Runs even when an assertion in SetUp stopped it halfway, hence the checks against the initial
  // values. temp_ is destroyed after this, so its folder outlives both handles.
  void TearDown() override {
    if (dir_ != nullptr) ::closedir(dir_);
    if (fd_ >= 0) ::close(fd_);
  }
  std::string file() const { return temp_ / "file"; }
  std::string dir_path() const { return temp_.path(); }
  // A fresh name in the folder.
  std::string fresh() { return temp_ / ("n" + std::to_string(++counter_)); }
  std::string freshFile() {
    const std::string name = fresh();
    qmtest::writeFile(name, "");
    return name;
  }

  qmtest::TempDir temp_;
  int fd_ = -1;
  DIR* dir_ = nullptr;
  int counter_ = 0;
};

// 0 when the call succeeded, else its error number.
int result(bool ok) { return ok ? 0 : errno; }

// One interposed function: name is what SyscallFault is given, symbol is the dynamic symbol looked
// up by dlsym, and address is what the test's own code resolves to. The first two differ where the
// headers redirect a call, as with stat64 and __stat64_time64. call returns 0 on success or the
// error number.
struct Case {
  const char* name;
  const char* symbol;  // what the test's own call binds to
  void* address;
  std::function<int(ShimTest&)> call;
};

#define ADDRESS(function) reinterpret_cast<void*>(&::function)

// Each call reaches the function under test exactly once, since the tests compare exact counts,
// and can be repeated, since they make it three or four times in a row. Setup and cleanup inside a
// call therefore use other functions, and those that create or remove entries take a fresh name
// each time.
std::vector<Case> cases() {
  // Static, so the lambdas can use it without a capture and after this function has returned.
  static char buffer[16];
  return {
      {"write", "write", ADDRESS(write), [](ShimTest& t) { return result(::write(t.fd_, "x", 1) == 1); }},
      {"pwrite64", "pwrite64", ADDRESS(pwrite),
       [](ShimTest& t) { return result(::pwrite(t.fd_, "x", 1, 0) == 1); }},
      {"read", "read", ADDRESS(read), [](ShimTest& t) { return result(::read(t.fd_, buffer, 1) >= 0); }},
      {"pread64", "pread64", ADDRESS(pread),
       [](ShimTest& t) { return result(::pread(t.fd_, buffer, 1, 0) == 1); }},
      {"fsync", "fsync", ADDRESS(fsync), [](ShimTest& t) { return result(::fsync(t.fd_) == 0); }},
      {"lseek64", "lseek64", ADDRESS(lseek), [](ShimTest& t) { return result(::lseek(t.fd_, 2, SEEK_SET) == 2); }},
      {"ftruncate64", "ftruncate64", ADDRESS(ftruncate),
       [](ShimTest& t) { return result(::ftruncate(t.fd_, 5) == 0); }},
      {"opendir", "opendir", ADDRESS(opendir),
       [](ShimTest& t) {
         DIR* dir = ::opendir(t.dir_path().c_str());
         // The error number is saved before the cleanup call, which may overwrite errno.
         const int error = result(dir != nullptr);
         if (dir != nullptr) ::closedir(dir);
         return error;
       }},
      {"readdir64", "readdir64", ADDRESS(readdir),
       [](ShimTest& t) {
         ::rewinddir(t.dir_);
         // readdir returns null both at the end of the folder and on an error; only errno tells
         // them apart, so it has to start at zero.
         errno = 0;
         return result(::readdir(t.dir_) != nullptr || errno == 0);
       }},
      {"readdir64_r", "readdir64_r", ADDRESS(readdir_r),
       [](ShimTest& t) {
         ::rewinddir(t.dir_);
         dirent entry;
         // Starts non-null so that a failure is recognised only if the call itself sets it to
         // null. readdir_r returns its error number instead of using errno, and an error that left
         // this pointer alone would be reported as 0 and fail the tests.
         dirent* next = &entry;
         const int error = ::readdir_r(t.dir_, &entry, &next);
         return error != 0 && next == nullptr ? error : 0;
       }},
      {"closedir", "closedir", ADDRESS(closedir),
       [](ShimTest& t) { return result(::closedir(::opendir(t.dir_path().c_str())) == 0); }},
      {"mkdir", "mkdir", ADDRESS(mkdir), [](ShimTest& t) { return result(::mkdir(t.fresh().c_str(), 0700) == 0); }},
      {"rmdir", "rmdir", ADDRESS(rmdir),
       [](ShimTest& t) {
         // The folder is made by mkdir, which the rmdir fault does not count.
         const std::string name = t.fresh();
         ::mkdir(name.c_str(), 0700);
         return result(::rmdir(name.c_str()) == 0);
       }},
      {"unlink", "unlink", ADDRESS(unlink), [](ShimTest& t) { return result(::unlink(t.freshFile().c_str()) == 0); }},
      {"rename", "rename", ADDRESS(rename),
       [](ShimTest& t) { return result(::rename(t.freshFile().c_str(), t.fresh().c_str()) == 0); }},
      {"stat64", "__stat64_time64", ADDRESS(stat),
       [](ShimTest& t) {
         struct stat st;
         return result(::stat(t.file().c_str(), &st) == 0);
       }},
      {"lstat64", "__lstat64_time64", ADDRESS(lstat),
       [](ShimTest& t) {
         struct stat st;
         return result(::lstat(t.file().c_str(), &st) == 0);
       }},
      {"fstat64", "__fstat64_time64", ADDRESS(fstat),
       [](ShimTest& t) {
         struct stat st;
         return result(::fstat(t.fd_, &st) == 0);
       }},
      {"statvfs64", "statvfs64", ADDRESS(statvfs),
       [](ShimTest& t) {
         struct statvfs st;
         return result(::statvfs(t.dir_path().c_str(), &st) == 0);
       }},
      {"fstatvfs64", "fstatvfs64", ADDRESS(fstatvfs),
       [](ShimTest& t) {
         struct statvfs st;
         return result(::fstatvfs(t.fd_, &st) == 0);
       }},
      {"getcwd", "getcwd", ADDRESS(getcwd),
       [](ShimTest&) {
         char path[4096];
         return result(::getcwd(path, sizeof path) != nullptr);
       }},
      {"open64", "open64", reinterpret_cast<void*>(static_cast<int (*)(const char*, int, ...)>(&::open)),
       [](ShimTest& t) {
         const int fd = ::open(t.file().c_str(), O_RDONLY);
         const int error = result(fd >= 0);
         if (fd >= 0) ::close(fd);
         return error;
       }},
      {"close", "close", ADDRESS(close),
       [](ShimTest& t) { return result(::close(::open(t.file().c_str(), O_RDONLY)) == 0); }},
      {"fcntl", "__fcntl_time64", ADDRESS(fcntl), [](ShimTest& t) { return result(::fcntl(t.fd_, F_GETFL) >= 0); }},
      {"openat64", "openat64", reinterpret_cast<void*>(static_cast<int (*)(int, const char*, int, ...)>(&::openat)),
       [](ShimTest& t) {
         const int fd = ::openat(AT_FDCWD, t.file().c_str(), O_RDONLY);
         const int error = result(fd >= 0);
         if (fd >= 0) ::close(fd);
         return error;
       }},
      {"fstatat64", "__fstatat64_time64", ADDRESS(fstatat),
       [](ShimTest& t) {
         struct stat st;
         return result(::fstatat(AT_FDCWD, t.file().c_str(), &st, 0) == 0);
       }},
      {"unlinkat", "unlinkat", ADDRESS(unlinkat),
       [](ShimTest& t) { return result(::unlinkat(AT_FDCWD, t.freshFile().c_str(), 0) == 0); }},
      {"fdopendir", "fdopendir", ADDRESS(fdopendir),
       [](ShimTest& t) {
         const int fd = ::open(t.dir_path().c_str(), O_RDONLY | O_DIRECTORY);
         DIR* dir = ::fdopendir(fd);
         const int error = result(dir != nullptr);
         // On success the stream owns the descriptor and closedir closes it; after a failed
         // fdopendir it still belongs to the caller.
         if (dir != nullptr)
           ::closedir(dir);
         else
           ::close(fd);
         return error;
       }},
      {"mkdirat", "mkdirat", ADDRESS(mkdirat),
       [](ShimTest& t) { return result(::mkdirat(AT_FDCWD, t.fresh().c_str(), 0700) == 0); }},
  };
}

TEST_F(ShimTest, TheNthCallFailsOnce) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // A new fault for each case starts its count at zero. With nth = 2 the calls give success,
    // kInjected, success: three counted, one injected. The failed call counts too.
    SyscallFault fault(c.name, {.nth = 2, .error = kInjected});
    EXPECT_EQ(c.call(*this), 0);
    EXPECT_EQ(c.call(*this), kInjected);
    EXPECT_EQ(c.call(*this), 0);
    EXPECT_EQ(fault.calls(), 3u);
    EXPECT_EQ(fault.injected(), 1u);
  }
}

TEST_F(ShimTest, APersistentFaultFailsEveryLaterCallUntilDisarmed) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    {
      // The inner block sets the fault's lifetime: of three calls, the second and third fail, and
      // the call after the block must succeed because the destructor has disarmed the fault.
      SyscallFault fault(c.name, {.nth = 2, .error = kInjected, .persistent = true});
      EXPECT_EQ(c.call(*this), 0);
      EXPECT_EQ(c.call(*this), kInjected);
      EXPECT_EQ(c.call(*this), kInjected);
      EXPECT_EQ(fault.injected(), 2u);
    }
    EXPECT_EQ(c.call(*this), 0);
  }
}

TEST_F(ShimTest, TheBeforeActionRunsAtTheNthCallWhichIsThenMade) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    unsigned ran = 0;
    SyscallFault fault(c.name, {.nth = 2, .before = [&] { ++ran; }});
    EXPECT_EQ(c.call(*this), 0);
    EXPECT_EQ(ran, 0u);
    EXPECT_EQ(c.call(*this), 0);
    EXPECT_EQ(ran, 1u);
    EXPECT_EQ(c.call(*this), 0);
    EXPECT_EQ(ran, 1u);
    EXPECT_EQ(fault.injected(), 1u);
  }
  // The action comes first: a file it makes is there for the call.
  const std::string late = fresh();
  SyscallFault fault("stat64", {.before = [&] { qmtest::writeFile(late, "x"); }});
  struct stat st;
  EXPECT_EQ(::stat(late.c_str(), &st), 0);
}

// Every library of the process binds these symbols to the executable's
// definitions, exactly as the test's own calls do.
TEST_F(ShimTest, TheShimIsWhatTheProcessBindsTo) {
  // RTLD_DEFAULT searches in the process's global lookup order, where the executable comes first,
  // so an equal address shows that a library's lookup would end at the same definition.
  for (const Case& c : cases()) EXPECT_EQ(dlsym(RTLD_DEFAULT, c.symbol), c.address) << c.symbol;
}

TEST_F(ShimTest, UnarmedCallsPassThroughUncounted) {
  // With nth = 0 no call is failed, yet calls are still counted, which makes the fault a plain
  // counter.
  SyscallFault counter("fsync", {.nth = 0});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(::fsync(fd_), 0);
  EXPECT_EQ(counter.calls(), 3u);
  EXPECT_EQ(counter.injected(), 0u);
}

TEST_F(ShimTest, AFailedCloseStillCloses) {
  const int fd = ::open(file().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    // Without nth the fault hits the first call. The descriptor must really be closed although -1
    // is returned, or a test that injects this error would leak it.
    SyscallFault fault("close", {.error = EIO});
    EXPECT_EQ(::close(fd), -1);
    EXPECT_EQ(errno, EIO);
  }
  // Nothing opens a file in between, so the number cannot have been reused and EBADF proves that
  // the descriptor is gone.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

struct Transfer {
  const char* name;
  std::function<ssize_t(int fd, char* data, size_t count)> call;
};

TEST_F(ShimTest, AShortCountCutsTheTransfer) {
  const Transfer transfers[] = {
      {"write", [](int fd, char* data, size_t count) { return ::write(fd, data, count); }},
      {"pwrite64", [](int fd, char* data, size_t count) { return ::pwrite(fd, data, count, 0); }},
      {"read", [](int fd, char* data, size_t count) { return ::read(fd, data, count); }},
      {"pread64", [](int fd, char* data, size_t count) { return ::pread(fd, data, count, 0); }},
  };
  for (const Transfer& transfer : transfers) {
    SCOPED_TRACE(transfer.name);
    qmtest::writeFile(file(), "0123456789abcdefghij");
    const int fd = ::open(file().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char data[10] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
    {
      SyscallFault fault(transfer.name, {.nth = 2, .shortCount = 3});
      EXPECT_EQ(transfer.call(fd, data, 1), 1);
      ::lseek(fd, 0, SEEK_SET);
      EXPECT_EQ(transfer.call(fd, data, sizeof data), 3);
      ::lseek(fd, 0, SEEK_SET);
      EXPECT_EQ(transfer.call(fd, data, sizeof data), 10);
    }
    // A cut call, then the next one fails, then the calls pass; the largest
    // request is what was asked for, not what was moved.
    {
      SyscallFault fault(transfer.name, {.shortCount = 3, .thenError = kInjected});
      EXPECT_EQ(transfer.call(fd, data, 8), 3);
      errno = 0;
      EXPECT_EQ(transfer.call(fd, data, 5), -1);
      EXPECT_EQ(errno, kInjected);
      EXPECT_EQ(transfer.call(fd, data, 2), 2);
      EXPECT_EQ(fault.injected(), 2u);
      EXPECT_EQ(fault.largestRequest(), 8u);
    }
    ::close(fd);
  }
  // What the cut calls moved: three bytes, no more.
  qmtest::writeFile(file(), "0123456789");
  const int fd = ::open(file().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  {
    SyscallFault fault("write", {.shortCount = 3});
    EXPECT_EQ(::write(fd, "ABCDEF", 6), 3);
  }
  char data[10] = {};
  {
    SyscallFault fault("pread64", {.shortCount = 3});
    EXPECT_EQ(::pread(fd, data, sizeof data, 0), 3);
  }
  ::close(fd);
  EXPECT_EQ(std::string(data), "ABC");
  EXPECT_EQ(qmtest::readFile(file()), "ABC3456789");
}

TEST_F(ShimTest, CountingIsExactAcrossThreads) {
  constexpr int kThreads = 8, kCallsEach = 500;
  for (bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "persistent" : "once");
    std::atomic<int> failures{0};
    // Declared before the threads and used until after they are joined, so it stays armed for
    // every one of their calls. Seeking by 0 from the current position leaves the shared offset
    // alone, and errno is separate for each thread.
    SyscallFault fault("lseek64", {.nth = 1000, .error = kInjected, .persistent = persistent});
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        for (int k = 0; k < kCallsEach; ++k)
          if (::lseek(fd_, 0, SEEK_CUR) < 0 && errno == kInjected) ++failures;
      });
    for (std::thread& thread : threads) thread.join();
    // 8 threads of 500 calls make 4000. A persistent fault from call 1000 on spares the first 999
    // and fails 3001; a single one fails exactly 1, whichever thread makes that call.
    const int expected = persistent ? kThreads * kCallsEach - 999 : 1;
    EXPECT_EQ(failures.load(), expected);
    EXPECT_EQ(fault.calls(), unsigned{kThreads * kCallsEach});
    EXPECT_EQ(fault.injected(), unsigned(expected));
  }
}

TEST(ShimUse, MisuseIsRefused) {
  // Two kinds of bad argument: a function the shim does not cover, and a short count for fsync,
  // which has no byte count to cut.
  EXPECT_THROW(SyscallFault("chmod", {}), std::invalid_argument);
  EXPECT_THROW(SyscallFault("fsync", {.shortCount = 3}), std::invalid_argument);
  {
    // Even a fault that only counts occupies its function, so a second one is refused under any of
    // its names until the block ends.
    SyscallFault first("stat64", {.nth = 0});
    // The POSIX name and the bound symbol are the same function.
    EXPECT_THROW(SyscallFault("stat", {}), std::invalid_argument);
    EXPECT_THROW(SyscallFault("__stat64_time64", {}), std::invalid_argument);
  }
  // The name is free again once the first fault is destroyed.
  EXPECT_NO_THROW(SyscallFault("stat", {}));
}

// The libraries of the build import only calls that the shim can fault: no
// 32-bit or non-interposed variants of the file-system calls.
TEST(ShimCoverage, TheLibrariesImportOnlyInterposedVariants) {
#ifdef QMIOE_COVERAGE_BUILD
  GTEST_SKIP() << "the coverage build links the gcov runtime, which locks its counter files with fcntl64";
#endif
  // These are dynamic symbol names, not the names SyscallFault takes: "stat64" is a valid fault
  // name, but a library importing the symbol stat64 would bypass the definition bound as
  // __stat64_time64.
  const char* const kUncovered[] = {
      "open",      "creat",           "creat64",          "openat",       "__openat64_2", "__open64_2",
      "stat",      "stat64",          "lstat",            "lstat64",      "fstat",       "fstat64",
      "__xstat64", "__lxstat64",      "__fxstat64",       "fstatat",      "fstatat64",
      "readdir",   "readdir_r",       "lseek",            "ftruncate",    "pread",       "pwrite",
      "statvfs",   "fstatvfs",        "fcntl",            "fcntl64",      "__read_chk",  "__getcwd_chk",
  };
  const std::filesystem::path libraries = std::filesystem::path(QMIOE_LIBRARY_FILE).parent_path();
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(libraries)) {
    // Only names ending exactly in .so pass; for a name such as libx.so.1 the extension is ".1".
    if (entry.path().extension() != ".so") continue;
    ++checked;
    for (const qmtest::ElfSymbol& symbol : qmtest::readElfDynamicInfo(entry.path().string()).symbols) {
      // Symbols the library defines itself are not imports.
      if (symbol.defined) continue;
      for (const char* name : kUncovered)
        EXPECT_NE(symbol.name, name) << entry.path().filename() << " imports " << name;
    }
  }
  // Without this, a folder holding no libraries would let the test pass with nothing checked.
  EXPECT_GT(checked, 0);
}

}  // namespace
