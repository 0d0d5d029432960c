// The one way this library makes a system call that can be interrupted.
//
// Every interruptible call goes through one of these wrappers: the call is
// repeated while it fails with EINTR, and the error number is captured on the
// line right after the failing call, before any destructor or other call can
// overwrite errno.  close() is never retried (after EINTR the descriptor is
// already gone on Linux) and goes through sysClose alone.
#pragma once

#include <cerrno>
#include <type_traits>

#include <unistd.h>

namespace ioe {

// What a system call gave: its result and, when it failed, the error number
// captured at once (0 when it succeeded, or when a null result means "no
// more", as at the end of a directory).
template <typename T>
struct SysResult {
  T value;
  int error;
  bool failed() const { return error != 0; }
};

// Calls that report failure with a negative result (-1) and errno:
// read, write, pread, pwrite, fsync, ftruncate, open, mkdir, rename, stat, ...
template <typename Call>
auto sysCall(Call&& call) -> SysResult<decltype(call())> {
  using Result = decltype(call());
  static_assert(std::is_arithmetic_v<Result>, "sysCall is for calls with a numeric result");
  for (;;) {
    const Result value = call();
    if (value >= 0) return {value, 0};
    const int error = errno;
    if (error != EINTR) return {value, error};
  }
}

// Calls that report failure with a null pointer and errno: opendir, getcwd,
// readdir.  errno is cleared before every try, so that a null result with no
// error (the end of a directory) is told apart from a failure.
template <typename Call>
auto sysCallPointer(Call&& call) -> SysResult<decltype(call())> {
  using Result = decltype(call());
  static_assert(std::is_pointer_v<Result>, "sysCallPointer is for calls with a pointer result");
  for (;;) {
    errno = 0;
    const Result value = call();
    if (value != nullptr) return {value, 0};
    const int error = errno;
    if (error != EINTR) return {value, error};
  }
}

// Calls that return their error number instead of setting errno:
// getpwnam_r, getpwuid_r, readdir_r, posix_fallocate.  Returns 0 or the error.
template <typename Call>
int sysCallReturningError(Call&& call) {
  for (;;) {
    const int error = call();
    if (error != EINTR) return error;
  }
}

// Closes a descriptor once, never retried; returns 0 or the error number.
inline int sysClose(int fd) { return ::close(fd) == 0 ? 0 : errno; }

}  // namespace ioe
