/* Status values returned by qmioe and the host's kernel family.
 *
 * Every operation that can fail returns a 32-bit status: 0 for success,
 * otherwise one of the values below.  Both families have the top bit set.
 * IOE_E_PARTIAL is a success that carries data (see ioe_status_ok). */
#ifndef QMIOE_STATUS_H
#define QMIOE_STATUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t QMStatus;

#define QM_OK 0x00000000u

/* Kernel family. */
#define QM_E_NOMEM 0x803FC002u       /* a pool block, a pool or a host object could not be had */
#define QM_E_BADPARM 0x803FC003u     /* a selector argument outside its range */
#define QM_E_UNSUPPORTED 0x803FC004u /* the operation is not provided */
#define QM_E_BADFORMAT 0x803FC009u   /* a positional argument number in a format is bad */
#define QM_E_TRUNCATED 0x803FC0C9u   /* the text did not fit; the full length is reported */

/* Module family. */
#define IOE_E_NOTFOUND 0x80BFE801u      /* the file or directory does not exist */
#define IOE_E_ACCESS 0x80BFE803u        /* access denied (also a read-only file system) */
#define IOE_E_BADFLAGS 0x80BFE804u      /* an option combination the operation refuses */
#define IOE_E_BADNAME 0x80BFE805u       /* a member name is missing or empty */
#define IOE_E_INUSE 0x80BFE807u         /* the file is busy or locked by another user */
#define IOE_E_FAILED 0x80BFE808u        /* failed without a more specific code */
#define IOE_E_EOF 0x80BFE80Au           /* end of file or end of directory */
#define IOE_E_READONLY 0x80BFE80Bu      /* the file is open for input only */
#define IOE_E_OPENREFUSED 0x80BFE80Du   /* the file service refused the open */
#define IOE_E_BADHANDLE 0x80BFE80Eu     /* a null file, handle or extension; no host list */
#define IOE_E_PARTIAL 0x80BFE80Fu       /* a piece of a record was delivered (success) */
#define IOE_E_BADRECFM 0x80BFE810u      /* the record format is not one of 0, 1, 3, 4 */
#define IOE_E_NOSPACE 0x80BFE811u       /* no space left, file too large or quota exceeded */
#define IOE_E_NAMETOOLONG 0x80BFE812u   /* a name or path is longer than its limit */
#define IOE_E_BADARG 0x80BFE813u        /* a required name is null or empty; nothing built */
#define IOE_E_NOTSUPPORTED 0x80BFE814u  /* not supported for this file or device */
#define IOE_E_SYSTEM 0x80BFE815u        /* any other system error; its text is journaled */
#define IOE_E_PATHNOTFOUND 0x80BFE816u  /* a directory on the path is missing or not one */
#define IOE_E_BADACCESS 0x80BFE819u     /* the access mode of an open is above 3 */
#define IOE_E_BADBUFFERING 0x80BFE81Au  /* the buffering flag of an open is above 1 */
#define IOE_E_RECTOOLONG 0x80BFE81Bu    /* a read asks for more than the record length */
#define IOE_E_BADAUXFLAG 0x80BFE81Cu    /* the auxiliary flag of an open is above 1 */
#define IOE_E_NOTEMPTY 0x80BFE81Du      /* the directory is not empty */
#define IOE_E_EXISTS 0x80BFE81Eu        /* the name exists already */
#define IOE_E_BUFTOOSMALL 0x80BFE820u   /* the caller's buffer is too small for the name */
#define IOE_E_BADLOCKMODE 0x80BFE824u   /* the lock mode of an open is above 4 */
#define IOE_E_NONAME 0x80BFE825u        /* a path that must name a member has no name part */

/* X-macro list of every failure status with a short description in plain
 * words, for tables of names and messages: X(name, description). */
#define QMIOE_STATUS_LIST(X)                                                                     \
  X(QM_E_NOMEM, "memory or a host object could not be had")                                      \
  X(QM_E_BADPARM, "a selector argument is outside its range")                                    \
  X(QM_E_UNSUPPORTED, "the operation is not provided")                                           \
  X(QM_E_BADFORMAT, "a positional argument number in a format is bad")                           \
  X(QM_E_TRUNCATED, "the text did not fit the buffer given for it")                              \
  X(IOE_E_NOTFOUND, "the file or directory does not exist")                                      \
  X(IOE_E_ACCESS, "access is denied (or the file system is read-only)")                          \
  X(IOE_E_BADFLAGS, "the operation refuses this combination of options")                         \
  X(IOE_E_BADNAME, "a member name is missing or empty")                                          \
  X(IOE_E_INUSE, "the file is busy or locked by another user")                                   \
  X(IOE_E_FAILED, "the operation failed without a more specific reason")                         \
  X(IOE_E_EOF, "the end of the file or directory was reached")                                   \
  X(IOE_E_READONLY, "the file is open for input only")                                           \
  X(IOE_E_OPENREFUSED, "the file service refused to open the file")                              \
  X(IOE_E_BADHANDLE, "the file, handle or extension is missing or not usable")                   \
  X(IOE_E_PARTIAL, "part of a record was delivered")                                             \
  X(IOE_E_BADRECFM, "the record format is not variable (0 or 3), binary (1) or stream (4)")      \
  X(IOE_E_NOSPACE, "no space is left, the file is too large or a quota is exceeded")             \
  X(IOE_E_NAMETOOLONG, "a name or path is longer than its limit")                                \
  X(IOE_E_BADARG, "a required name is missing or empty, or nothing was built")                   \
  X(IOE_E_NOTSUPPORTED, "the operation is not supported for this file or device")                \
  X(IOE_E_SYSTEM, "the operating system reported an error this system has no status for")        \
  X(IOE_E_PATHNOTFOUND, "a directory on the path does not exist or is not a directory")          \
  X(IOE_E_BADACCESS, "the access mode is not append, input, output or update (0 to 3)")          \
  X(IOE_E_BADBUFFERING, "the buffering flag is neither 0 nor 1")                                 \
  X(IOE_E_RECTOOLONG, "the read asks for more than the record length")                           \
  X(IOE_E_BADAUXFLAG, "the auxiliary flag is neither 0 nor 1")                                   \
  X(IOE_E_NOTEMPTY, "the directory is not empty")                                                \
  X(IOE_E_EXISTS, "the name exists already")                                                     \
  X(IOE_E_BUFTOOSMALL, "the buffer given is too small for the name")                             \
  X(IOE_E_BADLOCKMODE, "the lock mode is not default, none, shared, exclusive or wait (0 to 4)") \
  X(IOE_E_NONAME, "the path has no name part where one is needed")

/* True for success, including IOE_E_PARTIAL, which carries data. */
static inline int ioe_status_ok(QMStatus status) {
  return status == QM_OK || status == IOE_E_PARTIAL;
}

/* The name of a status ("IOE_E_EOF"), "QM_OK" for 0, or 0 when unknown. */
static inline const char* ioe_status_name(QMStatus status) {
  if (status == QM_OK) return "QM_OK";
#define QMIOE_STATUS_NAME_CASE(name, description) \
  if (status == name) return #name;
  QMIOE_STATUS_LIST(QMIOE_STATUS_NAME_CASE)
#undef QMIOE_STATUS_NAME_CASE
  return 0;
}

/* A short description of a status in plain words ("the name exists
 * already"), "success" for 0, or 0 when unknown. */
static inline const char* ioe_status_description(QMStatus status) {
  if (status == QM_OK) return "success";
#define QMIOE_STATUS_DESCRIPTION_CASE(name, description) \
  if (status == name) return description;
  QMIOE_STATUS_LIST(QMIOE_STATUS_DESCRIPTION_CASE)
#undef QMIOE_STATUS_DESCRIPTION_CASE
  return 0;
}

#ifdef __cplusplus
}
#endif

#endif
