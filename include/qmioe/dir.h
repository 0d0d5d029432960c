/* Directories: the directory handle with its methods, the member and
 * directory listings with their records, and the copy of files and trees.
 *
 * A handle is opened through the extension's directoryOpen slot
 * (qmioedirectoryopen) and driven through the four methods at its head; it
 * lives in a pool of its own, which its close destroys.  Listings are host
 * lists whose items' data are IoeDirEntry records; destroying a list
 * releases every record through the list's destroy callback. */
#ifndef QMIOE_DIR_H
#define QMIOE_DIR_H

#include <stddef.h>
#include <stdint.h>

#include "qmioe/export.h"
#include "qmioe/host.h"
#include "qmioe/qmioe.h"
#include "qmioe/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of qmioedirectoryopen. */
#define IOE_DIR_HIDDEN 4u /* names that begin with "." are delivered (".", ".." included) */
#define IOE_DIR_OSPATH 8u /* the path is opened as it stands, not expanded (one expanded already) */

/* Mode bits of both listings. */
#define IOE_LIST_FULLPATH 1u   /* names are full paths */
#define IOE_LIST_ATTRIBUTES 2u /* attributes: the member list's info, the directory list's fields */

/* Kinds of qmioedirectorylist. */
#define IOE_LIST_PATH 0u   /* the path given */
#define IOE_LIST_PARENT 1u /* the directory that holds the path given */
#define IOE_LIST_ROOT 2u   /* "/" */
#define IOE_LIST_HOME 3u   /* "~" */

/* The longest path a handle or a listing works with, in characters. */
#define IOE_DIR_MAX_PATH 1024

typedef QMStatus (*IoeDirClose)(IoeDirHandle* handle);
typedef QMStatus (*IoeDirMemberExist)(IoeDirHandle* handle, const QMChar* name, int32_t nameLength);
typedef QMList* (*IoeDirMemberList)(IoeDirHandle* handle, QMPool* pool, uint32_t mode, int64_t* count,
                                    QMStatus* status);
/* length: in, the buffer's capacity in QMChar; out, the name's length. */
typedef QMStatus (*IoeDirRead)(IoeDirHandle* handle, QMChar* buffer, int32_t* length);

/* An open directory.  The host calls the methods by their words 2 to 5. */
struct IoeDirHandle {
  uint32_t eyecatcher;      /* "nevo" */
  char* name;               /* the opener's NUL-terminated name (from pool), or null */
  IoeDirClose close;        /* qmioedirectoryclose */
  IoeDirMemberExist memberexist;  /* qmioedirectorymemberexist */
  IoeDirMemberList memberlist;    /* qmioedirectorymemberlist */
  IoeDirRead readdir;       /* bkioereaddir */
  void* empty;              /* null */
  IoeExtension* extension;  /* the owning extension */
  QMPool* pool;             /* the handle's own pool; the handle lives in it */
  QMPool* pathPool;         /* the pool of path; the same as pool */
  QMJournal* journal;       /* for system-error text; null */
  void** dirStream;         /* a one-word block of pool holding the directory stream */
  uint32_t flags;           /* IOE_DIR_* */
  QMChar* path;             /* the caller's path as given, with room for one more character */
  uint32_t pathLength;      /* characters in path */
};

/* One record of a listing: 48 bytes on i386. */
typedef struct IoeDirEntry {
  QMChar* name;        /* the member's name or full path; the directory's path in a directory list's head */
  uint32_t nameLength; /* characters in name */
  int64_t size;        /* bytes, or -1 when not known */
  double modTime;      /* the MODTIME attribute, or -1.0 */
  double auxTime;      /* an attribute with id 4, or -1.0 */
  uint32_t isDir;      /* 1 for a directory (always in the head), else 0 */
  QMList* info;        /* the member list's attribute list ("QMIOE Info"), or null */
  QMPool* pool;        /* the pool of the record and its name */
  struct IoeDirEntry* next; /* the next record of the chain; null in the last */
} IoeDirEntry;

/* Opens the directory named by path (pathLength characters, at least 1;
 * expanded unless flags has IOE_DIR_OSPATH) into a handle with a pool of its
 * own made with poolFlags; name is kept as the handle's name.  Returns the
 * handle with *status 0, or null with IOE_E_BADARG (no path), QM_E_NOMEM,
 * IOE_E_FAILED (the path cannot be converted), IOE_E_ACCESS, IOE_E_NOTFOUND
 * (missing, or not a directory), IOE_E_NAMETOOLONG, IOE_E_SYSTEM
 * (journaled) or a status of the expansion; a failed open keeps nothing.
 * A null status gives null and does nothing. */
QMIOE_API IoeDirHandle* qmioedirectoryopen(IoeExtension* extension, const QMChar* path, int32_t pathLength,
                                           uint32_t flags, uint32_t ignored, uint32_t poolFlags, const char* name,
                                           QMStatus* status);
/* Closes the stream and releases the handle with its pool.  0, or
 * IOE_E_BADHANDLE for a null handle. */
QMIOE_API QMStatus qmioedirectoryclose(IoeDirHandle* handle);
/* 0 when the member name (nameLength characters, built onto the handle's
 * path and expanded; with IOE_DIR_OSPATH joined to it exactly as both
 * stand, as the handle's stream and member list have them) exists;
 * IOE_E_BADNAME for no name; else a status of the path build or join
 * (IOE_E_NAMETOOLONG above 1024 characters) or of the existence test.  The
 * stream is not used. */
QMIOE_API QMStatus qmioedirectorymemberexist(IoeDirHandle* handle, const QMChar* name, int32_t nameLength);
/* Delivers the stream's next member name into buffer.  0; IOE_E_EOF at the
 * end (and after it); IOE_E_BUFTOOSMALL when the name's bytes exceed the
 * capacity (the entry is consumed, *length kept); IOE_E_SYSTEM (journaled
 * with the handle's journal) when the read fails; IOE_E_BADHANDLE (no
 * handle, no extension, or no open stream); IOE_E_BADARG (no buffer or
 * length); or the conversion's status. */
QMIOE_API QMStatus bkioereaddir(IoeDirHandle* handle, QMChar* buffer, int32_t* length);
/* Opens the handle's directory stream (internal to the handle). */
QMIOE_API QMStatus bkioeopendir(IoeDirHandle* handle);
/* Closes the handle's directory stream; 0, or IOE_E_BADHANDLE. */
QMIOE_API QMStatus bkioeclosedir(IoeDirHandle* handle);

/* Lists the members the handle's stream has not delivered yet (names that
 * begin with "." only with IOE_DIR_HIDDEN) as a list "QMIOE MemberList" of
 * IoeDirEntry records from pool.  mode: IOE_LIST_FULLPATH or
 * IOE_LIST_ATTRIBUTES gives full paths, IOE_LIST_ATTRIBUTES also each
 * member's attribute list in info.  *count gets the members listed.  Null
 * with *status 0 when nothing is left; null with IOE_E_FAILED (no pool or
 * handle, or the host refused an item), IOE_E_BADHANDLE (no kernel, no
 * list), IOE_E_NAMETOOLONG, QM_E_NOMEM, IOE_E_SYSTEM (a failed read,
 * journaled) or the status of a conversion or attribute lookup; nothing is
 * kept on failure. */
QMIOE_API QMList* qmioedirectorymemberlist(IoeDirHandle* handle, QMPool* pool, uint32_t mode, int64_t* count,
                                           QMStatus* status);
/* Lists a whole directory chosen by kind (IOE_LIST_*) as a list
 * "QMIOE DirectoryList" of records from the extension's pool: the
 * directory's own record (its full path, isDir 1) and one per member whose
 * name does not begin with ".".  mode: IOE_LIST_FULLPATH gives full paths;
 * IOE_LIST_ATTRIBUTES fills size, modTime and isDir (left unknown for a
 * member whose lookup fails).  *count gets the records, the head included.
 * Null with QM_E_BADPARM (kind), IOE_E_NONAME (kind 1 without a name part),
 * IOE_E_NAMETOOLONG, IOE_E_ACCESS, IOE_E_NOTFOUND, IOE_E_SYSTEM,
 * IOE_E_FAILED, IOE_E_BADHANDLE, QM_E_NOMEM or a status of the path build;
 * nothing is kept on failure. */
QMIOE_API QMList* qmioedirectorylist(IoeExtension* extension, const QMChar* path, uint32_t pathLength,
                                     uint32_t kind, uint32_t mode, int64_t* count, QMStatus* status);
/* The lists' item-destroy callbacks: release the item's record (third
 * word) with its name, and a member list's info list.  Return 0. */
QMIOE_API QMStatus qmioeDirectoryMemberListDestroy(QMListItem* item);
QMIOE_API QMStatus qmioeDirectoryListDestroy(QMListItem* item);

/* Copies the file or the directory tree source to target, which must not
 * exist, never writing outside the target tree.  A file or directory gets
 * the permission bits of the source it was copied from (as opened) narrowed
 * by the file-creation mask; a directory is 0700 while it is filled, and
 * keeps 0700 when the copy fails before it is filled.  0, or
 * IOE_E_BADHANDLE, IOE_E_BADARG, IOE_E_EXISTS (the target, or a member's
 * target, exists), IOE_E_NOTSUPPORTED (a source that is neither a regular
 * file nor a directory, such as a pipe or a device), IOE_E_NOTFOUND (also a
 * target directory replaced or moved while the copy runs), IOE_E_ACCESS,
 * IOE_E_PATHNOTFOUND, IOE_E_INUSE, IOE_E_NOSPACE, IOE_E_NAMETOOLONG (a
 * member path above 1024 characters, also a tree that reaches itself),
 * IOE_E_FAILED or IOE_E_SYSTEM (journaled), QM_E_NOMEM or a status of the
 * expansion.  What was copied before a failure stays. */
QMIOE_API QMStatus bkioecopy(IoeExtension* extension, const QMChar* source, uint32_t sourceLength,
                             const QMChar* target, uint32_t targetLength);

#ifdef __cplusplus
}

#define QMIOE_ASSERT_DIR_WORD(member, word) QMIOE_ASSERT_WORD(IoeDirHandle, member, word)
QMIOE_ASSERT_DIR_WORD(name, 1);
QMIOE_ASSERT_DIR_WORD(close, 2);
QMIOE_ASSERT_DIR_WORD(memberexist, 3);
QMIOE_ASSERT_DIR_WORD(memberlist, 4);
QMIOE_ASSERT_DIR_WORD(readdir, 5);
QMIOE_ASSERT_DIR_WORD(extension, 7);
QMIOE_ASSERT_DIR_WORD(pool, 8);
QMIOE_ASSERT_DIR_WORD(pathPool, 9);
QMIOE_ASSERT_DIR_WORD(journal, 10);
QMIOE_ASSERT_DIR_WORD(dirStream, 11);
QMIOE_ASSERT_DIR_WORD(flags, 12);
QMIOE_ASSERT_DIR_WORD(path, 13);
QMIOE_ASSERT_DIR_WORD(pathLength, 14);
#undef QMIOE_ASSERT_DIR_WORD
#if defined(__i386__)
static_assert(sizeof(IoeDirEntry) == 48, "IoeDirEntry is 48 bytes on i386");
static_assert(offsetof(IoeDirEntry, nameLength) == 4 && offsetof(IoeDirEntry, size) == 8 &&
                  offsetof(IoeDirEntry, modTime) == 16 && offsetof(IoeDirEntry, auxTime) == 24 &&
                  offsetof(IoeDirEntry, isDir) == 32 && offsetof(IoeDirEntry, info) == 36 &&
                  offsetof(IoeDirEntry, pool) == 40 && offsetof(IoeDirEntry, next) == 44,
              "IoeDirEntry fields stand at their offsets on i386");
#endif
#endif

#endif
