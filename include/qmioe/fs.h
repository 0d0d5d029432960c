/* File-system services by name: file information and file-system
 * information as lists of attribute records, existence, remove (also of a
 * whole tree), rename and make directory. */
#ifndef QMIOE_FS_H
#define QMIOE_FS_H

#include <stdint.h>

#include "qmioe/export.h"
#include "qmioe/host.h"
#include "qmioe/qmioe.h"
#include "qmioe/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How an attribute's value is encoded. */
#define IOE_VALUE_INT64 3u  /* signed 64-bit integer */
#define IOE_VALUE_UINT64 4u /* unsigned 64-bit integer */
#define IOE_VALUE_UINT32 6u /* unsigned 32-bit integer in words[0], words[1] 0 */
#define IOE_VALUE_DOUBLE 9u /* 64-bit IEEE floating point */
#define IOE_VALUE_FLAG 13u  /* bit 0 of words[0], every other bit 0 */

/* The attribute ids of the file attributes; file-system attributes have 0. */
#define IOE_ATTR_FILESIZE 1u
#define IOE_ATTR_MODTIME 2u
#define IOE_ATTR_ISDIR 3u

/* bkioeremove: a directory that is not empty goes with everything in it. */
#define IOE_REMOVE_TREE 1u

/* An attribute value: 64-bit integers low word first. */
typedef union IoeAttributeValue {
  int64_t i64;
  uint64_t u64;
  double f64;
  uint32_t words[2];
} IoeAttributeValue;

/* One named attribute, handed to the host as the data of a list item.  The
 * record, its name and its extra block all come from pool, where the list's
 * item-destroy callback releases them. */
typedef struct IoeAttribute {
  uint32_t valueType;      /* IOE_VALUE_* */
  QMChar* name;            /* QMChar, no terminator, a block of its own */
  uint32_t nameLength;     /* QMChar in name */
  IoeAttributeValue value; /* as valueType says */
  void* extra;             /* a further block owned by the record, or null */
  uint32_t reserved;       /* 0 */
  QMPool* pool;            /* where the record, name and extra live */
  uint32_t attributeId;    /* IOE_ATTR_*, or 0 */
} IoeAttribute;

/* The file's attributes FILESIZE, MODTIME (local date-time, seconds since
 * 1960) and ISDIR as a list named "QMIOE Info" keyed by name, made in pool
 * (the caller's).  Null on failure with *status set: IOE_E_FAILED (null pool,
 * a failed AddItem, a path that cannot be converted), IOE_E_BADHANDLE (no
 * kernel, no list), QM_E_NOMEM, IOE_E_NOTFOUND, IOE_E_ACCESS, IOE_E_SYSTEM
 * (journaled), or a status of the expansion.  Destroying the list releases
 * every record. */
QMIOE_API QMList* qmioeinfo(IoeExtension* extension, QMPool* pool, const QMChar* name, uint32_t nameLength,
                            QMStatus* status);
/* The item-destroy callback of "QMIOE Info": releases the item's record, its
 * name and its extra block on the record's pool.  Returns 0. */
QMIOE_API QMStatus qmioeInfoDestroy(QMListItem* item);
/* Builds the three file attribute records in pool: on success *records holds
 * an array of three pointers (from pool) and *count 3; *count is 0 on every
 * failure, with nothing left allocated.  Statuses as qmioeinfo; IOE_E_BADARG
 * for a null out-parameter. */
QMIOE_API QMStatus bkioeinfo(IoeExtension* extension, QMPool* pool, const QMChar* name, uint32_t nameLength,
                             IoeAttribute*** records, uint32_t* count);

/* The free space (FREESPACE, bytes available to an unprivileged user) and the
 * identifier (FILESYSID) of the file system holding the named file, as a list
 * named "QMIOE FSInfo" made in the extension's pool.  Null on failure with
 * *status set: IOE_E_BADHANDLE (no extension, no kernel, no list),
 * IOE_E_FAILED, QM_E_NOMEM, IOE_E_NOTFOUND, IOE_E_ACCESS, IOE_E_NAMETOOLONG,
 * IOE_E_SYSTEM (journaled) or a status of the expansion. */
QMIOE_API QMList* qmioefsinfo(IoeExtension* extension, const QMChar* name, uint32_t nameLength, QMStatus* status);
/* The item-destroy callback of "QMIOE FSInfo"; returns 0. */
QMIOE_API QMStatus qmioeFSInfoDestroy(QMListItem* item);
/* Builds the two file-system records in the extension's pool; as bkioeinfo. */
QMIOE_API QMStatus bkioefsinfo(IoeExtension* extension, const QMChar* name, uint32_t nameLength,
                               IoeAttribute*** records, uint32_t* count);

/* 0 when the named file exists (symbolic links followed); IOE_E_NOTFOUND,
 * IOE_E_ACCESS, IOE_E_SYSTEM (journaled), QM_E_NOMEM, IOE_E_FAILED or a
 * status of the expansion. */
QMIOE_API QMStatus bkioeexist(IoeExtension* extension, const QMChar* name, uint32_t nameLength);
/* Makes the directory (mode 0777 narrowed by the creation mask); missing
 * parents are not made.  0, also when it is a directory already;
 * IOE_E_EXISTS for another file of that name; IOE_E_BADHANDLE, IOE_E_BADARG,
 * IOE_E_ACCESS, IOE_E_PATHNOTFOUND, IOE_E_INUSE, IOE_E_NOSPACE, IOE_E_SYSTEM
 * (journaled), QM_E_NOMEM, IOE_E_FAILED or a status of the expansion. */
QMIOE_API QMStatus bkioemakedirectory(IoeExtension* extension, const QMChar* name, uint32_t nameLength);
/* Removes a file or an empty directory; with IOE_REMOVE_TREE a directory
 * with everything in it.  A name whose expanded form ends in a "." or ".."
 * component is refused with IOE_E_BADARG before anything is touched.  A
 * symbolic link to a directory is refused (IOE_E_NOTFOUND); nothing outside
 * the tree is ever touched, even when the named directory, a directory
 * above it or a member directory is replaced while the removal runs (a
 * named directory that is no longer the one tested gives IOE_E_NOTFOUND).
 * The first member that fails ends the removal with its status; members
 * removed before it stay removed.  IOE_E_NOTFOUND, IOE_E_ACCESS,
 * IOE_E_INUSE, IOE_E_NOTEMPTY, IOE_E_NAMETOOLONG, IOE_E_BADARG,
 * IOE_E_SYSTEM (journaled), QM_E_NOMEM, IOE_E_FAILED or a status of the
 * expansion. */
QMIOE_API QMStatus bkioeremove(IoeExtension* extension, const QMChar* name, uint32_t nameLength, uint32_t flags);
/* Renames oldName to newName, within one file system.  IOE_E_BADHANDLE,
 * IOE_E_BADARG (a null or empty name), IOE_E_ACCESS, QM_E_NOMEM,
 * IOE_E_NOSPACE, IOE_E_SYSTEM (journaled; also across file systems),
 * IOE_E_FAILED or a status of the expansion. */
QMIOE_API QMStatus bkioerename(IoeExtension* extension, const QMChar* oldName, uint32_t oldLength,
                               const QMChar* newName, uint32_t newLength);

#ifdef __cplusplus
}

#if defined(__i386__)
static_assert(sizeof(IoeAttribute) == 36, "IoeAttribute is nine words");
static_assert(offsetof(IoeAttribute, valueType) == 0 && offsetof(IoeAttribute, name) == 4 &&
                  offsetof(IoeAttribute, nameLength) == 8 && offsetof(IoeAttribute, value) == 12 &&
                  offsetof(IoeAttribute, extra) == 20 && offsetof(IoeAttribute, reserved) == 24 &&
                  offsetof(IoeAttribute, pool) == 28 && offsetof(IoeAttribute, attributeId) == 32,
              "IoeAttribute fields stand at their offsets");
#endif
#endif

#endif
