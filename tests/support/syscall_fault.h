// System-call faults for tests.  The test binaries define the file-system
// calls of the C library themselves (syscall_shim.cpp) and export them, so
// that the calls of the test, of libqmioe.so and of every extension loaded
// later reach the shim first; it passes each call on to the real function
// unless a SyscallFault is armed for it.
//
//   qmtest::SyscallFault fault("write", {.nth = 2, .error = ENOSPC});
//   qmtest::SyscallFault cut("read", {.persistent = true, .shortCount = 3});
//   qmtest::SyscallFault cutThenFail("read", {.nth = 2, .shortCount = 1, .thenError = EIO});
//
// Names: write, pwrite64, read, pread64, fsync, lseek64, ftruncate64, opendir,
// readdir64, readdir64_r, closedir, mkdir, rmdir, unlink, rename, stat64,
// lstat64, fstat64, statvfs64, fstatvfs64, getcwd, open64, close, fcntl,
// openat64, fstatat64, unlinkat, fdopendir, mkdirat.  The
// plain POSIX names (stat, open, lseek, ...) and the symbols a 64-bit build
// binds to (__stat64_time64, __fcntl_time64, ...) name the same functions.
#pragma once

#include <sys/statvfs.h>

#include <cerrno>
#include <functional>
#include <string_view>
#include <vector>

namespace qmtest {

struct FaultPlan {
  // The call that fails, counted from 1 from the arming on; 0 only counts.
  unsigned nth = 1;
  // The error number of a failed call.
  int error = EIO;
  // false: only the nth call; true: the nth and every later call.
  bool persistent = false;
  // At least 0: instead of failing, transfer at most this many bytes (write,
  // pwrite64, read, pread64 only).
  int shortCount = -1;
  // Not 0, with a short count that is not persistent: the call right after
  // the cut one fails with this error number, so that what a caller does
  // with the bytes it got before a failure shows.
  int thenError = 0;
  // When set: instead of failing, run this first and then make the call as
  // it was asked: the way to change the file system at the very moment a
  // call comes (the call counts as injected).
  std::function<void()> before = {};
};

// Arms one fault for one function for its lifetime; at most one per function
// at a time.  Counting is atomic, so calls from several threads count once
// each.  Throws std::invalid_argument for an unknown name, a short count for
// a function that transfers no bytes, or a function armed already.
//
// A failed close or closedir still closes (as the kernel does for close);
// every other failed call does nothing but fail.  readdir64_r reports the
// error as its result, as it does for real ones.
//
//   qmtest::SyscallFault swap("openat64", {.before = [&] { exchange(a, b); }});
class SyscallFault {
 public:
  SyscallFault(std::string_view function, FaultPlan plan);
  ~SyscallFault();
  SyscallFault(const SyscallFault&) = delete;
  SyscallFault& operator=(const SyscallFault&) = delete;

  // Calls of the function since the arming.
  unsigned calls() const;
  // Calls that were failed or cut short.
  unsigned injected() const;
  // The largest byte count a transfer asked for since the arming.
  size_t largestRequest() const;

 private:
  int slot_;
  std::function<void()> before_;
};

// The name of every function the shim interposes, in the order above.
std::vector<std::string_view> shimmedFunctions();

// Rewrites what a successful statvfs64 reports, for its lifetime (one at a
// time): the way to show the library a file system's figures that no real
// file system here has.
class StatvfsEdit {
 public:
  explicit StatvfsEdit(std::function<void(struct statvfs&)> edit);
  ~StatvfsEdit();
  StatvfsEdit(const StatvfsEdit&) = delete;
  StatvfsEdit& operator=(const StatvfsEdit&) = delete;

 private:
  std::function<void(struct statvfs&)> edit_;
};

}  // namespace qmtest
