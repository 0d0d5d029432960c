// qmfio's statuses for failed system calls, and their journaling.
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "../common/host_text.h"
#include "common/errno_map.h"
#include "fio.h"
#include "qmhost/guarded.hpp"

namespace fio {

namespace {

using ioe::ErrnoStatus;

// Turns the error numbers of failed opens and locks into the extension's statuses and writes their
// system text to the journal. The same number can mean different things, so each call has its own
// table; ENOENT is missing here because openFailure settles it first by looking at the parent
// folder.
constexpr ErrnoStatus kOpenErrors[] = {
    {ENOTDIR, QMFIO_E_PATHNOTFOUND}, {EACCES, QMFIO_E_ACCESS},   {EPERM, QMFIO_E_ACCESS},
    {EROFS, QMFIO_E_ACCESS},         {EISDIR, QMFIO_E_REFUSED},  {EBUSY, QMFIO_E_BUSY},
    {EAGAIN, QMFIO_E_BUSY},          {ETXTBSY, QMFIO_E_TXTBUSY}, {ENOMEM, QMFIO_E_NOMEM},
};

// A conflicting lock may be reported as EAGAIN or EACCES, so both mean locked here, unlike in the
// table for opens.
constexpr ErrnoStatus kLockErrors[] = {
    {EAGAIN, QMFIO_E_LOCKED},   {EACCES, QMFIO_E_LOCKED},  {EDEADLK, QMFIO_E_DEADLOCK},
    {ENOLCK, QMFIO_E_NOLOCKS},  {ENOMEM, QMFIO_E_NOMEM},
};

// True when the folder that would hold the last component of path exists.
bool parentExists(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // trailing slashes belong to the last component
  // For "/a/b/" end is 4, the slash found is at 2, and the folder is "/a"; a name without a slash
  // is looked up in ".".
  const size_t slash = path.rfind('/', end - 1);
  std::string folder;
  const char* parent = ".";
  if (slash == 0) {
    parent = "/";
  } else if (slash != std::string::npos) {
    folder.assign(path, 0, slash);
    parent = folder.c_str();
  }
  struct stat st;
  return stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

// The journal's StatusToJnl with its inserts as a va_list.
QMStatus statusToJournal(QMJournal* journal, uint32_t severity, QMStatus status, ...) {
  va_list inserts;
  va_start(inserts, status);
  const QMStatus result = journal->StatusToJnl(journal, severity, status, inserts);
  va_end(inserts);
  return result;
}

}  // namespace

Failure openFailure(const std::string& path, int error) {
  if (error == ENOENT)
    return {path.empty() || parentExists(path) ? QMFIO_E_NOTFOUND : QMFIO_E_PATHNOTFOUND, error};
  return {ioe::mapErrno(kOpenErrors, error, QMFIO_E_SYSTEM), error};
}

Failure lockFailure(int error) { return {ioe::mapErrno(kLockErrors, error, QMFIO_E_SYSTEM), error}; }

void journalFailure(QMNls* nls, QMJournal* journal, const Failure& failure) {
  if (journal == nullptr || failure.error == 0) return;
  char buffer[256];
  const char* text = strerror_r(failure.error, buffer, sizeof buffer);
  constexpr uint32_t kSeverity = 4;
  qmhost::guarded(false, [&] {  // without memory for the text nothing is journaled
    std::vector<QMChar> insert = qmext::decodeOsText(nls, text);
    insert.push_back(0);
    statusToJournal(journal, kSeverity, failure.status, insert.data());
    return true;
  });
}

}  // namespace fio
