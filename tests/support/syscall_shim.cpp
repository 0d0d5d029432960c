// The interposed file-system calls of the test binaries (see syscall_fault.h).
//
// Each function is defined under the symbol that a build with 64-bit offsets
// and a 64-bit time_t binds to (stat() is __stat64_time64 there, readdir() is
// readdir64), by assembler name, so that no header redirection can rename a
// definition.  syscall_shim.dynlist exports the symbols from the executable,
// so shared objects loaded later bind to them as well.  The real function is
// the next definition after the executable: the C library's, or the
// sanitizer's interceptor in front of it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/syscall_fault.h"

namespace {

// Each value is at once the row in kFunctions, the index in gSlots and the bit number in the two
// masks, so a new function needs its enumerator and its table row at the same position.
// kFunctionCount stays last to size both arrays.
enum Fn : int {
  kWrite,
  kPwrite64,
  kRead,
  kPread64,
  kFsync,
  kLseek64,
  kFtruncate64,
  kOpendir,
  kReaddir64,
  kReaddir64R,
  kClosedir,
  kMkdir,
  kRmdir,
  kUnlink,
  kRename,
  kStat64,
  kLstat64,
  kFstat64,
  kStatvfs64,
  kFstatvfs64,
  kGetcwd,
  kOpen64,
  kClose,
  kFcntl,
  kOpenat64,
  kFstatat64,
  kUnlinkat,
  kFdopendir,
  kMkdirat,
  kFunctionCount
};

// The symbol is what dlsym looks up, so it must match the assembler name of the interposed
// definition. The name is the one shimmedFunctions reports.
struct Function {
  const char* name;
  const char* symbol;     // what the 64-bit build binds to
  const char* posixName;  // what the source calls
  bool transfers;         // a short count applies
};

// Rows are found by position and nothing checks their order against Fn: a swapped pair would
// forward a call to the wrong real function.
constexpr Function kFunctions[kFunctionCount] = {
    {"write", "write", "write", true},
    {"pwrite64", "pwrite64", "pwrite", true},
    {"read", "read", "read", true},
    {"pread64", "pread64", "pread", true},
    {"fsync", "fsync", "fsync", false},
    {"lseek64", "lseek64", "lseek", false},
    {"ftruncate64", "ftruncate64", "ftruncate", false},
    {"opendir", "opendir", "opendir", false},
    {"readdir64", "readdir64", "readdir", false},
    {"readdir64_r", "readdir64_r", "readdir_r", false},
    {"closedir", "closedir", "closedir", false},
    {"mkdir", "mkdir", "mkdir", false},
    {"rmdir", "rmdir", "rmdir", false},
    {"unlink", "unlink", "unlink", false},
    {"rename", "rename", "rename", false},
    {"stat64", "__stat64_time64", "stat", false},
    {"lstat64", "__lstat64_time64", "lstat", false},
    {"fstat64", "__fstat64_time64", "fstat", false},
    {"statvfs64", "statvfs64", "statvfs", false},
    {"fstatvfs64", "fstatvfs64", "fstatvfs", false},
    {"getcwd", "getcwd", "getcwd", false},
    {"open64", "open64", "open", false},
    {"close", "close", "close", false},
    {"fcntl", "__fcntl_time64", "fcntl", false},
    {"openat64", "openat64", "openat", false},
    {"fstatat64", "__fstatat64_time64", "fstatat", false},
    {"unlinkat", "unlinkat", "unlinkat", false},
    {"fdopendir", "fdopendir", "fdopendir", false},
    {"mkdirat", "mkdirat", "mkdirat", false},
};
static_assert(kFunctionCount <= 64, "one bit per function in the armed mask");

// The one is 64 bits wide so that the shift holds for every bit number the assertion above admits;
// kLseek64 is 5 and gives 0x20.
constexpr uint64_t bitOf(int fn) { return uint64_t{1} << fn; }

struct Slot {
  std::atomic<void*> real{nullptr};
  std::atomic<unsigned> calls{0};
  std::atomic<unsigned> injected{0};
  std::atomic<unsigned> nth{0};
  std::atomic<int> error{0};
  std::atomic<int> shortCount{-1};
  std::atomic<int> thenError{0};
  std::atomic<bool> persistent{false};
  std::atomic<size_t> largest{0};
  // The armed fault's action before a passed call, or null.
  std::atomic<const std::function<void()>*> before{nullptr};
};

// Constant initialization matters here: an interposed call can arrive from another constructor
// before this file's dynamic initialization would have run, and it must find the slots ready.
constinit Slot gSlots[kFunctionCount];
// Bit per function: claimed by a SyscallFault, and armed (configured).
constinit std::atomic<uint64_t> gClaimed{0};
// Kept apart from gClaimed so that a slot can be reserved while its settings are still being
// written; decide looks at this mask alone.
constinit std::atomic<uint64_t> gArmed{0};

// Looks the address up at the first call and caches it. Two threads may both find the cache empty,
// which does no harm, since both store the same address. F must be the exact type of the real
// function, because the cast checks nothing.
template <typename F>
F realFunction(Fn fn) {
  void* address = gSlots[fn].real.load(std::memory_order_acquire);
  if (address == nullptr) {
    address = dlsym(RTLD_NEXT, kFunctions[fn].symbol);
    if (address == nullptr) {
      std::fprintf(stderr, "syscall shim: no next definition of %s\n", kFunctions[fn].symbol);
      std::abort();
    }
    gSlots[fn].real.store(address, std::memory_order_release);
  }
  return reinterpret_cast<F>(address);
}

enum class Action { pass, fail, cut };

// The error has a meaning only for fail and the limit only for cut.
struct Decision {
  Action action = Action::pass;
  int error = 0;
  size_t limit = 0;
};

Decision decide(Fn fn) {
  if ((gArmed.load(std::memory_order_acquire) & bitOf(fn)) == 0) return {};
  Slot& slot = gSlots[fn];
  const unsigned call = slot.calls.fetch_add(1, std::memory_order_acq_rel) + 1;
  const unsigned nth = slot.nth.load(std::memory_order_relaxed);
  const int shortCount = slot.shortCount.load(std::memory_order_relaxed);
  const int thenError = slot.thenError.load(std::memory_order_relaxed);
  if (nth == 0 || call < nth) return {};
  if (call > nth && !slot.persistent.load(std::memory_order_relaxed)) {
    if (call != nth + 1 || shortCount < 0 || thenError == 0) return {};
    slot.injected.fetch_add(1, std::memory_order_acq_rel);
    return {Action::fail, thenError, 0};
  }
  slot.injected.fetch_add(1, std::memory_order_acq_rel);
  if (const std::function<void()>* before = slot.before.load(std::memory_order_acquire)) {
    (*before)();
    return {};
  }
  if (shortCount >= 0) return {Action::cut, 0, static_cast<size_t>(shortCount)};
  return {Action::fail, slot.error.load(std::memory_order_relaxed), 0};
}

// A call that fails with failValue and errno, or passes.
template <typename R, typename... Args>
R forward(Fn fn, R failValue, Args... args) {
  // Only fail needs handling: the constructor refuses a short count for functions that do not
  // transfer bytes, so cut cannot come up here.
  const Decision decision = decide(fn);
  if (decision.action == Action::fail) {
    errno = decision.error;
    return failValue;
  }
  // The function type is built from the deduced R and Args, so the caller's argument types must be
  // those of the real function. No work follows the call, which leaves its errno as it was.
  return realFunction<R (*)(Args...)>(fn)(args...);
}

// A release call: a failure still releases, then reports.
template <typename Handle>
int forwardRelease(Fn fn, Handle handle) {
  const Decision decision = decide(fn);
  const int result = realFunction<int (*)(Handle)>(fn)(handle);
  if (decision.action != Action::fail) return result;
  // Set after the real call, which may change errno itself. The handle is gone although -1 is
  // returned, so the caller must not release it again.
  errno = decision.error;
  return -1;
}

// A byte transfer: fails, passes, or passes with the count cut.
template <typename Buffer, typename... Rest>
ssize_t transfer(Fn fn, int fd, Buffer buffer, size_t count, Rest... rest) {
  if ((gArmed.load(std::memory_order_acquire) & bitOf(fn)) != 0) {
    std::atomic<size_t>& largest = gSlots[fn].largest;
    for (size_t seen = largest.load(std::memory_order_relaxed);
         count > seen && !largest.compare_exchange_weak(seen, count, std::memory_order_relaxed);) {
    }
  }
  const Decision decision = decide(fn);
  if (decision.action == Action::fail) {
    errno = decision.error;
    return -1;
  }
  if (decision.action == Action::cut && count > decision.limit) count = decision.limit;
  return realFunction<ssize_t (*)(int, Buffer, size_t, Rest...)>(fn)(fd, buffer, count, rest...);
}

// Accepts any of the three names, so "stat64", "__stat64_time64" and "stat" all give kStat64.
// Returns -1 for an unknown name, which the SyscallFault constructor turns into an exception.
int findFunction(std::string_view name) {
  for (int i = 0; i < kFunctionCount; ++i) {
    const Function& function = kFunctions[i];
    if (name == function.name || name == function.symbol || name == function.posixName) return i;
  }
  return -1;
}

}  // namespace

// The interposed definitions, under their exact symbols.
extern "C" {
// The C++ names differ from the C library's so that these declarations do not clash with those in
// the headers. Directory handles and stat buffers are void pointers because the shim mostly just
// hands them on.
ssize_t qmShimWrite(int fd, const void* buffer, size_t count) __asm__("write");
ssize_t qmShimPwrite64(int fd, const void* buffer, size_t count, off64_t offset) __asm__("pwrite64");
ssize_t qmShimRead(int fd, void* buffer, size_t count) __asm__("read");
ssize_t qmShimPread64(int fd, void* buffer, size_t count, off64_t offset) __asm__("pread64");
int qmShimFsync(int fd) __asm__("fsync");
off64_t qmShimLseek64(int fd, off64_t offset, int whence) __asm__("lseek64");
int qmShimFtruncate64(int fd, off64_t length) __asm__("ftruncate64");
void* qmShimOpendir(const char* path) __asm__("opendir");
void* qmShimReaddir64(void* dir) __asm__("readdir64");
int qmShimReaddir64R(void* dir, void* entry, void** result) __asm__("readdir64_r");
int qmShimClosedir(void* dir) __asm__("closedir");
int qmShimMkdir(const char* path, mode_t mode) __asm__("mkdir");
int qmShimRmdir(const char* path) __asm__("rmdir");
int qmShimUnlink(const char* path) __asm__("unlink");
int qmShimRename(const char* from, const char* to) __asm__("rename");
int qmShimStat64(const char* path, void* st) __asm__("__stat64_time64");
int qmShimLstat64(const char* path, void* st) __asm__("__lstat64_time64");
int qmShimFstat64(int fd, void* st) __asm__("__fstat64_time64");
int qmShimStatvfs64(const char* path, void* st) __asm__("statvfs64");
int qmShimFstatvfs64(int fd, void* st) __asm__("fstatvfs64");
char* qmShimGetcwd(char* buffer, size_t size) __asm__("getcwd");
int qmShimOpen64(const char* path, int flags, ...) __asm__("open64");
int qmShimClose(int fd) __asm__("close");
int qmShimFcntl(int fd, int command, ...) __asm__("__fcntl_time64");
int qmShimOpenat64(int dirFd, const char* path, int flags, ...) __asm__("openat64");
int qmShimFstatat64(int dirFd, const char* path, void* st, int flags) __asm__("__fstatat64_time64");
int qmShimUnlinkat(int dirFd, const char* path, int flags) __asm__("unlinkat");
void* qmShimFdopendir(int fd) __asm__("fdopendir");
int qmShimMkdirat(int dirFd, const char* path, mode_t mode) __asm__("mkdirat");
}

ssize_t qmShimWrite(int fd, const void* buffer, size_t count) { return transfer(kWrite, fd, buffer, count); }
ssize_t qmShimPwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  return transfer(kPwrite64, fd, buffer, count, offset);
}
ssize_t qmShimRead(int fd, void* buffer, size_t count) { return transfer(kRead, fd, buffer, count); }
ssize_t qmShimPread64(int fd, void* buffer, size_t count, off64_t offset) {
  return transfer(kPread64, fd, buffer, count, offset);
}
int qmShimFsync(int fd) { return forward(kFsync, -1, fd); }
off64_t qmShimLseek64(int fd, off64_t offset, int whence) {
  // The cast makes R off64_t. A plain -1 would deduce int, and the real function would then be
  // called through a type that loses the upper half of a large offset.
  return forward(kLseek64, static_cast<off64_t>(-1), fd, offset, whence);
}
int qmShimFtruncate64(int fd, off64_t length) { return forward(kFtruncate64, -1, fd, length); }
// The cast gives R the pointer type; a bare nullptr would deduce std::nullptr_t.
void* qmShimOpendir(const char* path) { return forward(kOpendir, static_cast<void*>(nullptr), path); }
// A null result also marks the end of a directory, so a caller can tell an injected failure from
// the end only by errno.
void* qmShimReaddir64(void* dir) { return forward(kReaddir64, static_cast<void*>(nullptr), dir); }
int qmShimReaddir64R(void* dir, void* entry, void** result) {
  // Does not use forward, because this function returns its error number instead of setting errno.
  const Decision decision = decide(kReaddir64R);
  if (decision.action == Action::fail) {
    *result = nullptr;
    return decision.error;
  }
  return realFunction<int (*)(void*, void*, void**)>(kReaddir64R)(dir, entry, result);
}
int qmShimClosedir(void* dir) { return forwardRelease(kClosedir, dir); }
int qmShimMkdir(const char* path, mode_t mode) { return forward(kMkdir, -1, path, mode); }
int qmShimRmdir(const char* path) { return forward(kRmdir, -1, path); }
int qmShimUnlink(const char* path) { return forward(kUnlink, -1, path); }
int qmShimRename(const char* from, const char* to) { return forward(kRename, -1, from, to); }
int qmShimStat64(const char* path, void* st) { return forward(kStat64, -1, path, st); }
int qmShimLstat64(const char* path, void* st) { return forward(kLstat64, -1, path, st); }
int qmShimFstat64(int fd, void* st) { return forward(kFstat64, -1, fd, st); }
namespace {
// The edit of a StatvfsEdit, while one lives.
constinit std::atomic<std::function<void(struct statvfs&)>*> gStatvfsEdit{nullptr};
}  // namespace

int qmShimStatvfs64(const char* path, void* st) {
  const int result = forward(kStatvfs64, -1, path, st);
  std::function<void(struct statvfs&)>* edit = gStatvfsEdit.load(std::memory_order_acquire);
  // Runs only on success, when the real call has filled the buffer. The cast requires callers to
  // use the same struct statvfs layout as this file.
  if (result == 0 && edit != nullptr) (*edit)(*static_cast<struct statvfs*>(st));
  return result;
}
// Takes no part in the StatvfsEdit: figures asked for by descriptor stay as the file system
// reports them.
int qmShimFstatvfs64(int fd, void* st) { return forward(kFstatvfs64, -1, fd, st); }
char* qmShimGetcwd(char* buffer, size_t size) {
  return forward(kGetcwd, static_cast<char*>(nullptr), buffer, size);
}
// The creation mode of an open: present only with O_CREAT or O_TMPFILE.
#define QMSHIM_OPEN_MODE(flags)                                          \
  mode_t mode = 0;                                                       \
  if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) {  \
    va_list args;                                                        \
    va_start(args, flags);                                               \
    mode = va_arg(args, mode_t);                                         \
    va_end(args);                                                        \
  }

int qmShimOpen64(const char* path, int flags, ...) {
  // Declares mode and fills it from the variable argument only if the flags call for one.
  // O_TMPFILE consists of several bits, one shared with O_DIRECTORY, so the macro compares the
  // whole mask; a plain O_DIRECTORY open must not read an argument.
  QMSHIM_OPEN_MODE(flags)
  const Decision decision = decide(kOpen64);
  if (decision.action == Action::fail) {
    errno = decision.error;
    return -1;
  }
  // The mode is passed even when it is absent and therefore 0; the real open reads it only for
  // flags that create a file.
  return realFunction<int (*)(const char*, int, ...)>(kOpen64)(path, flags, mode);
}
int qmShimOpenat64(int dirFd, const char* path, int flags, ...) {
  QMSHIM_OPEN_MODE(flags)
  const Decision decision = decide(kOpenat64);
  if (decision.action == Action::fail) {
    errno = decision.error;
    return -1;
  }
  return realFunction<int (*)(int, const char*, int, ...)>(kOpenat64)(dirFd, path, flags, mode);
}
int qmShimFstatat64(int dirFd, const char* path, void* st, int flags) {
  return forward(kFstatat64, -1, dirFd, path, st, flags);
}
int qmShimUnlinkat(int dirFd, const char* path, int flags) { return forward(kUnlinkat, -1, dirFd, path, flags); }
void* qmShimFdopendir(int fd) { return forward(kFdopendir, static_cast<void*>(nullptr), fd); }
int qmShimMkdirat(int dirFd, const char* path, mode_t mode) { return forward(kMkdirat, -1, dirFd, path, mode); }
int qmShimClose(int fd) { return forwardRelease(kClose, fd); }
int qmShimFcntl(int fd, int command, ...) {
  // Every argument fcntl takes is an int or a pointer: one word.
  va_list args;
  va_start(args, command);
  // Fetched for every command, so no list of commands is needed here; the real fcntl ignores it
  // for those that take no argument.
  void* argument = va_arg(args, void*);
  va_end(args);
  const Decision decision = decide(kFcntl);
  if (decision.action == Action::fail) {
    errno = decision.error;
    return -1;
  }
  return realFunction<int (*)(int, int, ...)>(kFcntl)(fd, command, argument);
}

namespace qmtest {

// The views point at string literals in kFunctions and stay valid after the vector is gone. Each
// name can be given to SyscallFault.
std::vector<std::string_view> shimmedFunctions() {
  std::vector<std::string_view> names;
  for (const Function& function : kFunctions) names.push_back(function.name);
  return names;
}

SyscallFault::SyscallFault(std::string_view function, FaultPlan plan)
    : slot_(findFunction(function)), before_(std::move(plan.before)) {
  if (slot_ < 0) throw std::invalid_argument("no fault shim for " + std::string(function));
  if (plan.shortCount >= 0 && !kFunctions[slot_].transfers)
    throw std::invalid_argument(std::string(function) + " transfers no bytes: no short count");
  const uint64_t bit = bitOf(slot_);
  if ((gClaimed.fetch_or(bit, std::memory_order_acq_rel) & bit) != 0)
    throw std::invalid_argument(std::string(function) + " has a fault armed already");
  Slot& slot = gSlots[slot_];
  slot.calls.store(0, std::memory_order_relaxed);
  slot.injected.store(0, std::memory_order_relaxed);
  slot.nth.store(plan.nth, std::memory_order_relaxed);
  slot.error.store(plan.error, std::memory_order_relaxed);
  slot.persistent.store(plan.persistent, std::memory_order_relaxed);
  slot.shortCount.store(plan.shortCount, std::memory_order_relaxed);
  slot.thenError.store(plan.thenError, std::memory_order_relaxed);
  slot.largest.store(0, std::memory_order_relaxed);
  slot.before.store(before_ ? &before_ : nullptr, std::memory_order_release);
  gArmed.fetch_or(bit, std::memory_order_release);
}

SyscallFault::~SyscallFault() {
  const uint64_t bit = bitOf(slot_);
  gArmed.fetch_and(~bit, std::memory_order_acq_rel);
  gSlots[slot_].before.store(nullptr, std::memory_order_release);
  gClaimed.fetch_and(~bit, std::memory_order_acq_rel);
}

StatvfsEdit::StatvfsEdit(std::function<void(struct statvfs&)> edit) : edit_(std::move(edit)) {
  std::function<void(struct statvfs&)>* expected = nullptr;
  // Publishes the address of the member, not a copy, so the object must stay in place while it
  // lives. The exchange succeeds only from null; when it fails, the earlier edit stays in force.
  if (!gStatvfsEdit.compare_exchange_strong(expected, &edit_, std::memory_order_acq_rel))
    throw std::invalid_argument("a statvfs edit is in place already");
}

// The function object goes with this one, so calls of statvfs64 that may use it have to be over by
// now.
StatvfsEdit::~StatvfsEdit() { gStatvfsEdit.store(nullptr, std::memory_order_release); }

// Reads the live counter, so calls of other threads show up while the fault is armed. Failed, cut
// and passed calls all count.
unsigned SyscallFault::calls() const { return gSlots[slot_].calls.load(std::memory_order_acquire); }

unsigned SyscallFault::injected() const { return gSlots[slot_].injected.load(std::memory_order_acquire); }

size_t SyscallFault::largestRequest() const { return gSlots[slot_].largest.load(std::memory_order_acquire); }

}  // namespace qmtest
