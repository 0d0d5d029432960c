// qmfio: opens operating-system files for the host, with a lock on request,
// and closes them.
//
// A lock is an open-file-description lock on the whole file, so that it
// conflicts between any two opens, in one process or in several, and ends
// with the handle.  Descriptors are close-on-exec, so that no child process
// keeps a lock alive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "common/syscall.h"
#include "fio.h"
#include "qmhost/guarded.hpp"

namespace fio {

namespace {

// A descriptor closed at the end of its scope unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The status of an open descriptor: 0, or the error number.
int statusOf(int fd, struct stat& st) {
  return ioe::sysCall([&] { return fstat(fd, &st); }).error;
}

ioe::SysResult<int> openRetrying(const std::string& path, int flags, mode_t mode) {
  return ioe::sysCall([&] { return open64(path.c_str(), flags, mode); });
}

struct LockRequest {
  short type = F_UNLCK;  // F_UNLCK: no lock
  bool wait = false;
};

bool decodeLock(uint32_t request, LockRequest& lock) {
  const uint32_t kind = request & ~QMFIO_LOCK_WAIT;
  if (kind > QMFIO_LOCK_EXCLUSIVE) return false;
  lock.type = kind == QMFIO_LOCK_NONE ? F_UNLCK : kind == QMFIO_LOCK_SHARED ? F_RDLCK : F_WRLCK;
  lock.wait = (request & QMFIO_LOCK_WAIT) != 0;
  return true;
}

// Returns 0 or the error number.
int setLock(int fd, short type, bool wait) {
  struct flock whole = {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;  // from 0, length 0: the whole file, however it grows
  return ioe::sysCall([&] { return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole); }).error;
}

// A shared lock needs a descriptor with read access and an exclusive one
// write access, which the open may not have asked for.  Then a second
// descriptor of the same file, opened for just that, holds the lock; second
// stays empty when the file's own descriptor can.
Failure openLockDescriptor(const std::string& path, int flags, const struct stat& file, short type,
                           Descriptor& second) {
  const int access = flags & O_ACCMODE;
  if (type == F_RDLCK ? access != O_WRONLY : access != O_RDONLY) return {};
  const int lockAccess = type == F_RDLCK ? O_RDONLY : O_WRONLY;
  const auto opened = openRetrying(path, lockAccess | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (opened.failed()) return openFailure(path, opened.error);
  second.reset(opened.value);
  struct stat st;
  if (const int error = statusOf(second.get(), st)) return {QMFIO_E_SYSTEM, error};
  // The name was given to another file between the two opens.
  if (st.st_dev != file.st_dev || st.st_ino != file.st_ino) return {QMFIO_E_BUSY, EBUSY};
  return {};
}

void closeFile(QMFioFile* handle, const QMFioCloseRequest* request, QMJournal* journal);

constexpr QMFioFileMethods kFileMethods = {{}, closeFile};

// Opens path as the request asks; on failure nothing stays open.
Failure openChecked(const Fio& fio, const QMFioOpenRequest* request, uint32_t lockRequest, File*& opened) {
  LockRequest lock;
  if (request == nullptr || (request->path == nullptr && request->pathLength != 0) || !decodeLock(lockRequest, lock))
    return {QMFIO_E_SYSTEM, EINVAL};
  std::unique_ptr<File> file(new (std::nothrow) File{});
  if (!file) return {QMFIO_E_NOMEM, ENOMEM};
  std::string path;
  if (Failure failure = systemPath(fio, request->path, request->pathLength, path)) return failure;

  // With a lock, the file is cut only once the lock is held: a refused open
  // must not destroy the contents of a file someone else has locked.
  int flags = static_cast<int>(request->flags) | O_CLOEXEC;
  const bool truncateLocked = lock.type != F_UNLCK && (flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY;
  if (truncateLocked) flags &= ~O_TRUNC;

  const auto descriptor = openRetrying(path, flags, static_cast<mode_t>(request->mode));
  if (descriptor.failed()) return openFailure(path, descriptor.error);
  Descriptor fd(descriptor.value);
  // A folder is not a file, also for reading.  One opened for writing has
  // been refused by the open (EISDIR); only a read-only open, or a lock that
  // compares the file with its second descriptor, needs to ask.
  struct stat st {};
  if ((flags & O_ACCMODE) == O_RDONLY || lock.type != F_UNLCK) {
    if (const int error = statusOf(fd.get(), st)) return {QMFIO_E_SYSTEM, error};
    if (S_ISDIR(st.st_mode)) return {QMFIO_E_REFUSED, EISDIR};
  }

  Descriptor second;
  if (lock.type != F_UNLCK) {
    if (Failure failure = openLockDescriptor(path, flags, st, lock.type, second)) return failure;
    if (const int error = setLock(second.get() >= 0 ? second.get() : fd.get(), lock.type, lock.wait))
      return lockFailure(error);
    if (truncateLocked && S_ISREG(st.st_mode)) {
      const auto cut = ioe::sysCall([&] { return ftruncate64(fd.get(), 0); });
      if (cut.failed()) return openFailure(path, cut.error);
    }
  }

  file->handle.descriptor = &file->descriptor;
  file->handle.methods = &kFileMethods;
  file->nls = fio.host->nls;
  file->descriptor.fd = fd.release();
  file->lockFd = lock.type == F_UNLCK ? -1 : second.get() >= 0 ? second.release() : file->descriptor.fd;
  opened = file.release();
  return {};
}

// No memory for the path or a text (an exception of the standard library)
// gives QMFIO_E_NOMEM, with nothing left open.
QMFioFile* openFile(QMFio* self, const QMFioOpenRequest* request, uint32_t /*one*/, uint32_t lockRequest,
                    QMJournal* journal, QMStatus* status) {
  const Fio& fio = *reinterpret_cast<Fio*>(self);
  QMNls* nls = fio.host->nls;
  File* file = nullptr;
  const Failure failure = qmhost::guarded(Failure{QMFIO_E_NOMEM, ENOMEM},
                                          [&] { return openChecked(fio, request, lockRequest, file); });
  if (failure) journalFailure(nls, journal, failure);
  if (status != nullptr) *status = failure.status;
  return failure ? nullptr : &file->handle;
}

// Releases the lock and closes the descriptors; a failed close (the
// descriptor is gone all the same) is journaled.
void closeFile(QMFioFile* handle, const QMFioCloseRequest* /*request*/, QMJournal* journal) {
  if (handle == nullptr) return;
  std::unique_ptr<File> file(reinterpret_cast<File*>(handle));
  // Unlocked first: a process forked without exec shares the description.
  if (file->lockFd >= 0) setLock(file->lockFd, F_UNLCK, false);
  if (file->lockFd >= 0 && file->lockFd != file->descriptor.fd) close(file->lockFd);
  const int error = ioe::sysClose(file->descriptor.fd);
  if (error != 0 && error != EINTR) journalFailure(file->nls, journal, {QMFIO_E_SYSTEM, error});
}

uint32_t release(QMFio* self) {
  delete reinterpret_cast<Fio*>(self);
  return 0;
}

}  // namespace

}  // namespace fio

// The entry the host calls when it loads "qmfio": a new extension object,
// or null without a national-language service.
extern "C" __attribute__((visibility("default"))) QMFio* qmfio(QMExtensionHost* host, uint32_t /*flags*/) {
  if (host == nullptr || host->nls == nullptr) return nullptr;
  QMNls* nls = host->nls;
  qmext::Transcoder encoder(nls->CreateEncoder(nls, QM_ENC_OS, 0, 0));
  if (!encoder) return nullptr;
  // Room for the widest character of the encoding (4 bytes cover UTF-8).
  QMEncodingInfo info{};
  uint32_t width = 4;
  if (nls->GetEncodingInfo(nls, QM_ENC_OS, &info) == 0 && info.maxBytesPerChar > 4)
    width = static_cast<uint32_t>(info.maxBytesPerChar);
  auto* fio = new (std::nothrow) fio::Fio{{}, host, std::move(encoder), width};
  if (fio == nullptr) return nullptr;
  fio->object.Release = fio::release;
  fio->object.OpenFile = fio::openFile;
  return &fio->object;
}
