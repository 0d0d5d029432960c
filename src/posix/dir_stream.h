// What the directory handle, the listings, the copy and the tree removal
// share about directory streams: opening one for a system path or for a
// member of an open directory, reading the next entry (the end told apart
// from a failure), and joining a member's name to its directory's path
// exactly as the directory lists it.
#pragma once

#include <cstdint>

#include "common/owners.h"
#include "common/text.h"
#include "qmioe/dir.h"

namespace ioe {

// Opens the stream of a directory given by its NUL-terminated system path.
// 0, or IOE_E_ACCESS, IOE_E_NOTFOUND (missing or not a directory),
// IOE_E_NAMETOOLONG, IOE_E_SYSTEM (journaled with the extension's journal).
QMStatus openDirStream(IoeExtension* extension, const char* systemPath, DirectoryOwner& stream);

// Opens the stream of the directory name in the directory dirFd (or
// AT_FDCWD) and never through a symbolic link: a directory swapped for a
// link is refused as no directory (IOE_E_NOTFOUND).  Statuses as
// openDirStream.
QMStatus openDirStreamAt(IoeExtension* extension, int dirFd, const char* name, DirectoryOwner& stream);

// Opens the directory name in the directory dirFd (or AT_FDCWD) as a
// descriptor: through a symbolic link only when followLinks is set, and a
// link met without it is refused as no directory (IOE_E_NOTFOUND).
// Statuses as openDirStream.
QMStatus openDirectoryAt(IoeExtension* extension, int dirFd, const char* name, bool followLinks,
                         DescriptorOwner& directory);

// Makes the stream of an open directory descriptor, which the stream then
// owns.  Statuses as openDirStream; on failure directory still owns it.
QMStatus streamOfDirectory(IoeExtension* extension, DescriptorOwner& directory, DirectoryOwner& stream);

// The bytes of an entry's name, valid until the stream's next read, and
// the type the listing gives (d_type: DT_DIR, DT_LNK, ..., or DT_UNKNOWN
// when the file system does not tell).
struct DirEntryName {
  const char* bytes = nullptr;
  uint32_t length = 0;
  unsigned char type = 0;
};

// Reads the stream's next entry, passing over names that begin with "."
// unless hidden is set.  0 with the name; IOE_E_EOF at the end; IOE_E_SYSTEM
// when the read fails (the error is journaled with journal).
QMStatus readDirEntry(IoeExtension* extension, DIR* stream, bool hidden, QMJournal* journal, DirEntryName& name);

// Joins directory, one "/" (none after a directory that ends in "/") and
// name into a new block of pool: no expansion, no blank is dropped, so a
// member named "$HOME" or "~x " stays itself.  0, IOE_E_NAMETOOLONG when the
// result would exceed 1024 characters, or QM_E_NOMEM.
QMStatus joinMemberPath(QMPool* pool, QMText directory, QMText name, PoolBlock& joined, uint32_t& joinedLength);

}  // namespace ioe
