// What the operations on names share: a failed system call mapped by the
// operation's own table, with the system text journaled for an error the
// table does not name, and the one "is it a directory" test.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "common/errno_map.h"
#include "common/syscall.h"
#include "common/system_path.h"
#include "qmioe/fs.h"
#include "qmioe/paths.h"

namespace ioe {

// No table maps an error to success: the mark of an error a table lacks.
constexpr QMStatus kUnmapped = QM_OK;

// Maps error by table; an error outside it gives fallback (IOE_E_SYSTEM
// unless told) after its system text went to the extension's journal.
template <std::size_t N>
QMStatus mapSystemError(IoeExtension* extension, const ErrnoStatus (&table)[N], int error,
                        QMStatus fallback = IOE_E_SYSTEM) {
  const QMStatus status = mapErrno(table, error, kUnmapped);
  if (status != kUnmapped) return status;
  bkioeerror(extension, error, extension->journal);
  return fallback;
}

// Results of the directory test besides its failure statuses.
constexpr QMStatus kIsDirectory = 0;
constexpr QMStatus kIsOtherFile = 1;

// True for the file-type bits of a directory.
inline bool isDirectoryMode(mode_t mode) { return (mode & S_IFMT) == S_IFDIR; }

// The directory test of a system path (symbolic links followed):
// kIsDirectory, kIsOtherFile, IOE_E_PATHNOTFOUND (no such file),
// IOE_E_ACCESS or IOE_E_SYSTEM (journaled).  dirFd is AT_FDCWD or the
// directory a relative name is looked up in.  seen, when given, receives
// the status the test read.
QMStatus testDirectoryAt(IoeExtension* extension, int dirFd, const char* path, struct stat* seen = nullptr);

// A directory test that could not look, for the error number of the call
// that failed: mapped as the test maps its own (IOE_E_PATHNOTFOUND,
// IOE_E_ACCESS, else IOE_E_SYSTEM, journaled).
QMStatus failedDirectoryTest(IoeExtension* extension, int error);

// How a failed status lookup of file information is reported: by bkioeinfo,
// and by the member list for the attribute lists it makes as qmioeinfo does.
inline constexpr ErrnoStatus kInfoErrors[] = {{ENOENT, IOE_E_NOTFOUND}, {EACCES, IOE_E_ACCESS}};

// The file attributes FILESIZE, MODTIME and ISDIR of a status already asked
// for, built in pool as bkioeinfo builds them: 0 with *records and *count 3,
// or QM_E_NOMEM with nothing kept.
QMStatus fileAttributes(QMPool* pool, const struct stat& status, IoeAttribute*** records, uint32_t* count);

// The list "QMIOE Info" of those attributes, as qmioeinfo makes it; null
// with *status as qmioeinfo gives it.
QMList* fileInfoList(QMPool* pool, const struct stat& status, QMStatus* result);

// Asks for the status of a system path made already, following symbolic
// links.  Returns 0 or the error mapped by table (anything else
// IOE_E_SYSTEM, journaled).
template <std::size_t N>
QMStatus statPath(IoeExtension* extension, const SystemPath& path, const ErrnoStatus (&table)[N],
                  struct stat* status) {
  const SysResult<int> result = sysCall([&] { return ::stat(path.bytes(), status); });
  return result.failed() ? mapSystemError(extension, table, result.error) : QM_OK;
}

// Expands the name, makes its system path (its bytes in bytesPool, the
// extension's pool when null) and asks for the file's status as statPath
// does.  Returns 0, the status of the path step, or the error mapped.
template <std::size_t N>
QMStatus statName(IoeExtension* extension, const QMChar* name, uint32_t nameLength,
                  const ErrnoStatus (&table)[N], struct stat* status, QMPool* bytesPool = nullptr) {
  SystemPath path;
  const QMStatus made = path.make(extension, name, nameLength, bytesPool);
  if (made != QM_OK) return made;
  return statPath(extension, path, table, status);
}

// The existence test of bkioeexist for a name used exactly as it stands
// (no expansion): 0, IOE_E_NOTFOUND, IOE_E_ACCESS, IOE_E_SYSTEM
// (journaled), or a status of the system path.
QMStatus existsAsItStands(IoeExtension* extension, const QMChar* name, uint32_t nameLength);

}  // namespace ioe
