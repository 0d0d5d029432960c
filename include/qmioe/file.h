/* The file engine: the open-parameter block, the file object with its method
 * table, information block and internal vector, the carriage-control tables
 * and the functions of the interface, record and operating-system layers.
 *
 * A file is opened through the extension's open slot (qmioeopen) and driven
 * through the method table at the head of its IoeFile; the layers call one
 * another through ioVec.  64-bit positions and lengths are passed by pointer
 * to two 32-bit words, low word first (uint64_t on i386). */
#ifndef QMIOE_FILE_H
#define QMIOE_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "qmioe/export.h"
#include "qmioe/host.h"
#include "qmioe/qmioe.h"
#include "qmioe/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Open parameters ---- */

/* access */
#define IOE_ACCESS_APPEND 0u /* created if missing; writing starts at the end */
#define IOE_ACCESS_INPUT 1u  /* read only */
#define IOE_ACCESS_OUTPUT 2u /* created or truncated */
#define IOE_ACCESS_UPDATE 3u /* read and write, created if missing; never buffered */

/* recordFormat (3 is handled exactly as 0; 2 is refused) */
#define IOE_RECFM_VARIABLE 0u
#define IOE_RECFM_BINARY 1u
#define IOE_RECFM_VARIABLE3 3u
#define IOE_RECFM_STREAM 4u

/* lockMode: the lock requested from the file service at open */
#define IOE_LOCK_DEFAULT 0u   /* shared for input, exclusive otherwise */
#define IOE_LOCK_NONE 1u      /* no lock */
#define IOE_LOCK_SHARED 2u    /* shared; append and output open read-write */
#define IOE_LOCK_EXCLUSIVE 3u /* exclusive; input opens read-write */
#define IOE_LOCK_WAIT 4u      /* the default with QMFIO_LOCK_WAIT added */

/* optionFlags */
#define IOE_OPEN_DIRECT 1u /* binary or stream data bypass the record buffer */
#define IOE_OPEN_OSPATH 2u /* the path goes to the file service unexpanded */
#define IOE_OPEN_NOBOM 4u  /* no byte-order mark is ever written */

#define IOE_CALLER_WORDS 32

/* The caller's open block, one 32-bit word each; words 0 to 7 and 11 are not
 * read.  Its typedef is in qmioe.h. */
struct IoeOpenParams {
  uint32_t reserved0[8];
  uint32_t access;       /* word 8: IOE_ACCESS_*, at most 3 */
  uint32_t buffered;     /* word 9: 0 or 1 */
  uint32_t recordLength; /* word 10: maximum record length in bytes */
  uint32_t reserved11;
  uint32_t recordFormat;                  /* word 12: IOE_RECFM_* */
  uint32_t auxFlag;                       /* word 13: 0 or 1, reported back only */
  uint32_t lockMode;                      /* word 14: IOE_LOCK_*, at most 4 */
  uint32_t callerWords[IOE_CALLER_WORDS]; /* words 15-46: kept, not interpreted */
  int32_t callerWordCount;                /* word 47: clamped to 0..32 */
  uint32_t fileEncoding;                  /* word 48: 0 means QM_ENC_OS */
  uint32_t dataEncoding;                  /* word 49: 0 means QM_ENC_OS for stream, QM_ENC_QMCHAR else */
  uint32_t optionFlags;                   /* word 50: IOE_OPEN_* */
  QMJournal* journal;                     /* word 51: for system error messages, or null */
};

/* ---- Method shapes ---- */

typedef QMStatus (*IoeFileMethod)(IoeFile* file);
/* data: in, the caller's buffer where the method reads into one; out, the data
 * delivered.  length: in, the bytes wanted; out, the bytes delivered. */
typedef QMStatus (*IoeReadMethod)(IoeFile* file, void** data, uint32_t* length, uint32_t reserved,
                                  uint64_t* position);
typedef QMStatus (*IoeWriteMethod)(IoeFile* file, const void* data, uint32_t length, uint32_t reserved,
                                   uint64_t* position);
typedef QMStatus (*IoeNoteMethod)(IoeFile* file, uint64_t* position);
typedef QMStatus (*IoePointMethod)(IoeFile* file, uint64_t* position, uint32_t whence);
typedef QMStatus (*IoeConvertMethod)(IoeFile* file, const uint64_t* from, uint64_t* to);
typedef QMStatus (*IoeTruncateMethod)(IoeFile* file, const uint64_t* length);
typedef QMStatus (*IoeAttachJournalMethod)(IoeFile* file, QMJournal* journal);
typedef QMStatus (*IoeOsReadMethod)(IoeFile* file, void* buffer, uint32_t length, uint32_t* bytesRead,
                                    const uint64_t* position);
typedef QMStatus (*IoeOsWriteMethod)(IoeFile* file, const void* buffer, uint32_t length, uint32_t* bytesWritten,
                                     const uint64_t* position);

/* whence flags of point; the first that is set wins */
#define IOE_POINT_START 1u   /* to offset 0 */
#define IOE_POINT_END 2u     /* to the end of the file */
#define IOE_POINT_CURRENT 4u /* the position is relative to the current offset */
/* none of them: the position is an absolute offset */

/* The layers' own vector. */
typedef struct IoeIoVec {
  IoeFileMethod recOpen;
  IoeFileMethod recClose;
  IoeFileMethod recFlush;
  IoeReadMethod recRead;
  IoeWriteMethod recWrite;
  IoeFileMethod osOpen;
  IoeFileMethod osClose;
  IoeOsReadMethod osRead;
  IoeOsWriteMethod osWrite;
  IoeFileMethod osFlush;
  IoePointMethod osPoint;
  IoeNoteMethod osNote;
} IoeIoVec;

/* ---- Carriage control ---- */

/* An entry of the exported tables: QMChar text and its length in bytes (4 a character). */
typedef struct IoeCCEntry {
  const QMChar* chars;
  uint32_t length;
} IoeCCEntry;

/* A file's copy of an entry, in the file's encoding. */
typedef struct IoeCCSlot {
  uint8_t* bytes;
  uint32_t length;
} IoeCCSlot;

#define IOE_OUTBOUND_CC 9
#define IOE_INBOUND_CC 3

/* setupCCTable's directions and the conventions' rows of the tables */
#define IOE_CC_INBOUND 0u
#define IOE_CC_OUTBOUND 1u
#define IOE_CC_ROW_LF 1u   /* LF line ends, the row every file uses */
#define IOE_CC_ROW_CRLF 2u /* CR LF line ends */

/* ---- The file objects ---- */

/* The operating-system file behind an open IoeFile. */
typedef struct IoeOsFile {
  int32_t fd;
  QMFioFile* fioHandle;
} IoeOsFile;

#define IOE_BLOCK_SIZE 8192u

struct IoeFile {
  /* Header and public method table; empty slots stay null. */
  uint32_t eyecatcher; /* "nevo" */
  char* name;          /* the opener's name, NUL-terminated, or null */
  IoeFileMethod close;
  IoeFileMethod flush;
  void* reserved4[9];
  IoeReadMethod read;
  IoeWriteMethod write;
  void* reserved15;
  IoeNoteMethod note;
  IoePointMethod point;
  IoeConvertMethod position2record;
  IoeConvertMethod record2position;
  IoeConvertMethod position2byte;
  IoeConvertMethod byte2position;
  IoeTruncateMethod truncate;
  IoeAttachJournalMethod attachjnl;

  /* Public information block, written once when the open succeeds. */
  QMChar infoPath[IOE_MAX_PATH];
  uint32_t infoPathLength;
  uint32_t infoAccess;
  uint32_t infoBuffered;
  uint32_t infoRecordLength;
  uint32_t infoReserved;
  uint32_t infoRecordFormat;
  uint32_t infoAuxFlag;
  uint32_t infoLockMode;
  uint32_t infoCallerWords[IOE_CALLER_WORDS];
  uint32_t infoCallerWordCount;

  /* Identity and host links. */
  IoeExtension* extension;
  IoeOsFile* osFile; /* null while the operating-system file is not open */
  QMPool* pool;      /* the file and all its memory come from it */
  QMPool* pathPool;  /* the pool of pathCopy; the same as pool */
  QMJournal* journal;
  QMLock* openLock; /* "QMIOE Open lock": guards journal */
  QMChar* pathCopy;
  uint32_t pathLength;

  /* Validated open parameters. */
  uint32_t access;
  uint32_t buffered;
  uint32_t recordLength;
  uint32_t recordFormat;
  uint32_t auxFlag;
  uint32_t lockMode;
  uint32_t callerWords[IOE_CALLER_WORDS];
  uint32_t callerWordCount;
  uint32_t fileEncoding;
  uint32_t dataEncoding;
  uint32_t optionFlags;

  /* Record-buffer state. */
  uint8_t* buffer; /* null with IOE_OPEN_DIRECT */
  uint32_t bufferSize;
  uint32_t blockSize;    /* IOE_BLOCK_SIZE */
  uint32_t bufRemaining; /* writing: free bytes in the block; reading: unread bytes */
  uint32_t bufOffset;    /* writing: bytes filled; reading: offset of the next unread byte */
  uint32_t ccRow;        /* line-end convention: 1 (LF) */
  uint32_t ccMaxLength;  /* bytes of the longest line end in the file's encoding */
  uint32_t eofSeen;
  uint8_t* xlateBuffer;
  uint32_t xlateBufferSize;
  uint64_t position; /* set by the record-layer open and by point */

  /* Encoding state; the operating-system transcoders are the extension's. */
  QMNls* nls;
  QMTranscoder* osEncoder;
  QMTranscoder* osDecoder;
  QMTranscoder* inTranscoder;  /* fileEncoding to dataEncoding, owned */
  QMTranscoder* outTranscoder; /* dataEncoding to fileEncoding, owned */

  /* Carriage-control sequences in the file's encoding. */
  IoeCCSlot outboundCC[IOE_OUTBOUND_CC];
  IoeCCSlot inboundCC[IOE_INBOUND_CC]; /* LF, FF, CR */

  /* Byte-order mark of the file encoding. */
  uint8_t bom[4];
  uint32_t bomLength;
  uint8_t bomPending; /* 1 while a write at offset 0 puts the mark first: the file is empty, or holds it */
  uint8_t bomHeld;    /* 1 while offset 0 holds the mark (in the padding after bomPending) */

  IoeIoVec ioVec;
};

/* ---- Interface layer ---- */

/* Opens a file (the extension's open slot).  Returns the file with *status 0,
 * or null with the status of the failing step; a failed open releases
 * everything it acquired and destroys the file's pool once.  Every step that
 * can fail comes before the system file is opened, so a refused open neither
 * creates nor truncates a file.  Without a status
 * pointer it returns null and does nothing.  IOE_E_BADARG: path null or
 * pathLength below 1; IOE_E_FAILED: params null, the lock or a transcoder
 * cannot be made; IOE_E_NAMETOOLONG: pathLength above 1024; QM_E_NOMEM: a
 * pool or block cannot be had, or a buffer size does not fit 32 bits;
 * IOE_E_BAD*: a parameter out of range; else the record or system layer's
 * status.  flags go to CreatePool and CreateTranscoder. */
QMIOE_API IoeFile* qmioeopen(IoeExtension* extension, const QMChar* path, int32_t pathLength,
                             IoeOpenParams* params, uint32_t reserved, uint32_t flags, const char* name,
                             QMStatus* status);

/* The file's close: flushes an output file, closes the record layer and the
 * system file, releases the transcoders, buffers, name and path copies, lock
 * and pool, each block freed before the pool goes.  Returns the flush status
 * when it failed, else the close status; everything is released either way.
 * IOE_E_BADHANDLE for a null file. */
QMIOE_API QMStatus qmioeclose(IoeFile* file);

/* Replaces the file's journal under its open lock (null stops the system
 * messages).  IOE_E_BADHANDLE for a null file; else the lock's status. */
QMIOE_API QMStatus qmioeattachjnl(IoeFile* file, QMJournal* journal);

/* Record-position conversions are not supported: always IOE_E_NOTSUPPORTED. */
QMIOE_API QMStatus qmioeposition2record(IoeFile* file, const uint64_t* position, uint64_t* record);
QMIOE_API QMStatus qmioerecord2position(IoeFile* file, const uint64_t* record, uint64_t* position);

/* ---- Record layer ---- */

/* Record-layer open (ioVec.recOpen): line-end tables for the variable
 * formats, the record buffer, then the system file (qmioeopen does the same
 * in two steps, with the transcoding set-up before the system file).
 * Releases what it allocated on failure.  IOE_E_BADHANDLE, IOE_E_BADFLAGS (IOE_OPEN_DIRECT
 * with a variable format), QM_E_NOMEM, or the status of setupCCTable or
 * osOpen. */
QMIOE_API QMStatus skioe_open(IoeFile* file);

/* Record-layer close (ioVec.recClose): closes the system file, then frees the
 * buffer and the line-end copies; a failed system close is returned at once. */
QMIOE_API QMStatus skioe_close(IoeFile* file);

/* The line-end tables, QMChar text: outbound 18 entries (0-8 for LF files,
 * 9-17 for CR LF files), inbound 6 entries (LF, FF, CR for each). */
extern QMIOE_API const IoeCCEntry sk_outbound_cc[2 * IOE_OUTBOUND_CC];
extern QMIOE_API const IoeCCEntry sk_inbound_cc[2 * IOE_INBOUND_CC];

/* Copies one half of a table into the file in its encoding and sets
 * ccMaxLength.  direction IOE_CC_INBOUND or IOE_CC_OUTBOUND; row
 * IOE_CC_ROW_LF or IOE_CC_ROW_CRLF.
 * IOE_E_FAILED for another direction or row, or when no transcoder can be
 * made; QM_E_NOMEM; the status of MeasureText, Transcode or
 * DestroyTranscoder.  On failure the copies of this call are freed. */
QMIOE_API QMStatus setupCCTable(IoeFile* file, uint32_t direction, uint32_t row);

/* ---- Write buffering ---- */

/* Takes a piece of output that does not fit the free space of the block:
 * fills the block, writes each full block (blockSize bytes) through osWrite
 * and keeps the rest.  0 for an empty piece, without a system call.  A failed
 * write-out empties the block all the same, stops the copying and returns
 * its status (IOE_E_NOSPACE, IOE_E_SYSTEM, ...). */
QMIOE_API QMStatus sk_buf_write(IoeFile* file, const void* data, uint32_t length);

/* The flush of buffered files: writes what the block holds (files open for
 * writing), then flushes the system file.  The write-out's failure comes
 * before the system flush's.  IOE_E_BADHANDLE for a null file. */
QMIOE_API QMStatus skioe_flush(IoeFile* file);

/* ---- Record methods ----
 * Readers deliver a pointer into the file's buffers (or the caller's buffer
 * with IOE_OPEN_DIRECT), valid until the next call; on failure the length is
 * 0.  IOE_E_PARTIAL is a success that carries a piece of a longer line.
 * Each returns IOE_E_BADHANDLE for a null file. */

/* Variable records: text lines ended by LF (CR LF read too), converted
 * between the caller's and the file's encoding.  The buffered reader
 * delivers pieces of recordLength bytes, the direct one of up to
 * recordLength + ccMaxLength behind a mark (recordLength with conversion);
 * a converted piece ends on a whole character.  With a recordLength of 0
 * only empty lines are read: any other gives IOE_E_RECTOOLONG and consumes
 * nothing.  The direct writer refuses a record that does not fit
 * (IOE_E_RECTOOLONG). */
QMIOE_API QMStatus skioe_read_var(IoeFile* file, void** data, uint32_t* length, uint32_t reserved,
                                  uint64_t* position);
QMIOE_API QMStatus skioe_write_var(IoeFile* file, const void* data, uint32_t length, uint32_t reserved,
                                   uint64_t* position);
QMIOE_API QMStatus skioe_read_rvar(IoeFile* file, void** data, uint32_t* length, uint32_t reserved,
                                   uint64_t* position);
QMIOE_API QMStatus skioe_write_rvar(IoeFile* file, const void* data, uint32_t length, uint32_t reserved,
                                    uint64_t* position);

/* Binary records: bytes unchanged.  Reads ask at most recordLength bytes of
 * the record buffer (IOE_E_RECTOOLONG); the direct pair honours *position. */
QMIOE_API QMStatus skioe_read_bin(IoeFile* file, void** data, uint32_t* length, uint32_t reserved,
                                  uint64_t* position);
QMIOE_API QMStatus skioe_write_bin(IoeFile* file, const void* data, uint32_t length, uint32_t reserved,
                                   uint64_t* position);
QMIOE_API QMStatus skioe_read_rbin(IoeFile* file, void** data, uint32_t* length, uint32_t reserved,
                                   uint64_t* position);
QMIOE_API QMStatus skioe_write_rbin(IoeFile* file, const void* data, uint32_t length, uint32_t reserved,
                                    uint64_t* position);

/* Stream records: bytes with transcoding and the byte-order mark (written
 * in front of the first data of an empty file, skipped whole when read).
 * What a read converts at the current position ends on a whole character;
 * a conversion that does not fit the caller's buffer (QM_E_TRUNCATED)
 * consumes nothing.  A read bounded by a recordLength of 0 gives
 * IOE_E_RECTOOLONG, or IOE_E_EOF at the end of the file. */
QMIOE_API QMStatus skioe_read_stream(IoeFile* file, void** data, uint32_t* length, uint32_t reserved,
                                     uint64_t* position);
QMIOE_API QMStatus skioe_write_stream(IoeFile* file, const void* data, uint32_t length, uint32_t reserved,
                                      uint64_t* position);
QMIOE_API QMStatus skioe_read_rstream(IoeFile* file, void** data, uint32_t* length, uint32_t reserved,
                                      uint64_t* position);
QMIOE_API QMStatus skioe_write_rstream(IoeFile* file, const void* data, uint32_t length, uint32_t reserved,
                                       uint64_t* position);

/* ---- Operating-system layer ---- */

/* Fills the method table (all but close) and ioVec from the record format,
 * buffering and IOE_OPEN_DIRECT.  A direction the access does not allow gets
 * a method that refuses it: a read of an append or output file gives
 * IOE_E_NOTSUPPORTED and delivers nothing, a write of an input file
 * IOE_E_READONLY.  IOE_E_BADRECFM for formats 2 and above 4. */
QMIOE_API QMStatus bkioevec(IoeFile* file);

/* Opens the system file through qmfio with the flags and lock request of the
 * access and lock mode; expands the path unless IOE_OPEN_OSPATH.  An append
 * starts at the end, and owes no mark when the file holds data.  Sets osFile;
 * on failure releases what it made and leaves osFile null.  IOE_E_FAILED
 * without qmfio; QM_E_NOMEM; the expansion's status; qmfio's status mapped. */
QMIOE_API QMStatus bkioe_open(IoeFile* file);
/* Closes the system file through qmfio and frees the block; always 0. */
QMIOE_API QMStatus bkioe_close(IoeFile* file);
/* One read, at *position when given (the current offset is not moved).
 * IOE_E_EOF when nothing was read for a length above 0; IOE_E_SYSTEM. */
QMIOE_API QMStatus bkioe_read(IoeFile* file, void* buffer, uint32_t length, uint32_t* bytesRead,
                              const uint64_t* position);
/* Writes every byte, at *position when given, going on after short counts
 * and interruptions.  IOE_E_NOSPACE (file too large, disk full, quota) or
 * IOE_E_SYSTEM; after partial progress the count written so far is stored,
 * without progress the count is left alone. */
QMIOE_API QMStatus bkioe_write(IoeFile* file, const void* buffer, uint32_t length, uint32_t* bytesWritten,
                               const uint64_t* position);
/* fsync.  0 also for a file that cannot be synchronised (a pipe, a terminal,
 * a socket: EINVAL).  IOE_E_BADHANDLE, IOE_E_SYSTEM (EIO), IOE_E_NOSPACE,
 * else the error is journaled and IOE_E_FAILED. */
QMIOE_API QMStatus bkioe_flush(IoeFile* file);
/* The current offset.  IOE_E_NOTSUPPORTED for buffered files; IOE_E_FAILED
 * (journaled, the offset stored as all ones). */
QMIOE_API QMStatus bkioe_note(IoeFile* file, uint64_t* position);
/* Moves by the whence flags; stores the new offset in *position and in the
 * file's position, sets bomPending at offset 0.  IOE_E_NOTSUPPORTED for
 * buffered files; IOE_E_FAILED (journaled, all ones stored). */
QMIOE_API QMStatus bkioe_point(IoeFile* file, uint64_t* position, uint32_t whence);
/* Truncates or extends to *length, after writing out the output a buffered
 * file's block holds (a failed write-out returns its status and cuts
 * nothing); then decides again what offset 0 holds or owes of the mark.  The
 * position is not moved.  IOE_E_READONLY for input files; IOE_E_SYSTEM
 * (journaled). */
QMIOE_API QMStatus bkioetruncate(IoeFile* file, const uint64_t* length);
/* Positions are byte offsets: both copy the value and return 0. */
QMIOE_API QMStatus bkioeposition2byte(IoeFile* file, const uint64_t* position, uint64_t* byteOffset);
QMIOE_API QMStatus bkioebyte2position(IoeFile* file, const uint64_t* byteOffset, uint64_t* position);

#ifdef __cplusplus
}

static_assert(sizeof(uint64_t) == 8, "64-bit positions");
#if defined(__i386__)
#define QMIOE_ASSERT_AT(type, member, offset) \
  static_assert(offsetof(type, member) == (offset), #type "." #member " is not at its offset")
QMIOE_ASSERT_AT(IoeOpenParams, access, 8 * 4);
QMIOE_ASSERT_AT(IoeOpenParams, buffered, 9 * 4);
QMIOE_ASSERT_AT(IoeOpenParams, recordLength, 10 * 4);
QMIOE_ASSERT_AT(IoeOpenParams, recordFormat, 12 * 4);
QMIOE_ASSERT_AT(IoeOpenParams, auxFlag, 13 * 4);
QMIOE_ASSERT_AT(IoeOpenParams, lockMode, 14 * 4);
QMIOE_ASSERT_AT(IoeOpenParams, callerWords, 15 * 4);
QMIOE_ASSERT_AT(IoeOpenParams, callerWordCount, 47 * 4);
QMIOE_ASSERT_AT(IoeOpenParams, fileEncoding, 48 * 4);
QMIOE_ASSERT_AT(IoeOpenParams, dataEncoding, 49 * 4);
QMIOE_ASSERT_AT(IoeOpenParams, optionFlags, 50 * 4);
QMIOE_ASSERT_AT(IoeOpenParams, journal, 51 * 4);
static_assert(sizeof(IoeOpenParams) == 52 * 4, "IoeOpenParams is 52 words");

QMIOE_ASSERT_AT(IoeFile, name, 1 * 4);
QMIOE_ASSERT_AT(IoeFile, close, 2 * 4);
QMIOE_ASSERT_AT(IoeFile, flush, 3 * 4);
QMIOE_ASSERT_AT(IoeFile, read, 13 * 4);
QMIOE_ASSERT_AT(IoeFile, write, 14 * 4);
QMIOE_ASSERT_AT(IoeFile, note, 16 * 4);
QMIOE_ASSERT_AT(IoeFile, point, 17 * 4);
QMIOE_ASSERT_AT(IoeFile, position2record, 18 * 4);
QMIOE_ASSERT_AT(IoeFile, record2position, 19 * 4);
QMIOE_ASSERT_AT(IoeFile, position2byte, 20 * 4);
QMIOE_ASSERT_AT(IoeFile, byte2position, 21 * 4);
QMIOE_ASSERT_AT(IoeFile, truncate, 22 * 4);
QMIOE_ASSERT_AT(IoeFile, attachjnl, 23 * 4);
QMIOE_ASSERT_AT(IoeFile, infoPath, 24 * 4);
QMIOE_ASSERT_AT(IoeFile, infoPathLength, 1048 * 4);
QMIOE_ASSERT_AT(IoeFile, infoReserved, 1052 * 4);
QMIOE_ASSERT_AT(IoeFile, infoLockMode, 1055 * 4);
QMIOE_ASSERT_AT(IoeFile, infoCallerWords, 1056 * 4);
QMIOE_ASSERT_AT(IoeFile, infoCallerWordCount, 1088 * 4);
QMIOE_ASSERT_AT(IoeFile, extension, 1089 * 4);
QMIOE_ASSERT_AT(IoeFile, osFile, 1090 * 4);
QMIOE_ASSERT_AT(IoeFile, pool, 1091 * 4);
QMIOE_ASSERT_AT(IoeFile, pathPool, 1092 * 4);
QMIOE_ASSERT_AT(IoeFile, journal, 1093 * 4);
QMIOE_ASSERT_AT(IoeFile, openLock, 1094 * 4);
QMIOE_ASSERT_AT(IoeFile, pathCopy, 1095 * 4);
QMIOE_ASSERT_AT(IoeFile, pathLength, 1096 * 4);
QMIOE_ASSERT_AT(IoeFile, access, 1097 * 4);
QMIOE_ASSERT_AT(IoeFile, lockMode, 1102 * 4);
QMIOE_ASSERT_AT(IoeFile, callerWords, 1103 * 4);
QMIOE_ASSERT_AT(IoeFile, callerWordCount, 1135 * 4);
QMIOE_ASSERT_AT(IoeFile, fileEncoding, 1136 * 4);
QMIOE_ASSERT_AT(IoeFile, dataEncoding, 1137 * 4);
QMIOE_ASSERT_AT(IoeFile, optionFlags, 1138 * 4);
QMIOE_ASSERT_AT(IoeFile, buffer, 1139 * 4);
QMIOE_ASSERT_AT(IoeFile, blockSize, 1141 * 4);
QMIOE_ASSERT_AT(IoeFile, ccMaxLength, 1145 * 4);
QMIOE_ASSERT_AT(IoeFile, eofSeen, 1146 * 4);
QMIOE_ASSERT_AT(IoeFile, xlateBufferSize, 1148 * 4);
QMIOE_ASSERT_AT(IoeFile, position, 1149 * 4);
QMIOE_ASSERT_AT(IoeFile, nls, 1151 * 4);
QMIOE_ASSERT_AT(IoeFile, outTranscoder, 1155 * 4);
QMIOE_ASSERT_AT(IoeFile, outboundCC, 1156 * 4);
QMIOE_ASSERT_AT(IoeFile, inboundCC, 1174 * 4);
QMIOE_ASSERT_AT(IoeFile, bom, 1180 * 4);
QMIOE_ASSERT_AT(IoeFile, bomLength, 1181 * 4);
QMIOE_ASSERT_AT(IoeFile, bomPending, 1182 * 4);
QMIOE_ASSERT_AT(IoeFile, ioVec, 1183 * 4);
static_assert(sizeof(IoeFile) == 1195 * 4, "IoeFile ends with the 12 slots of ioVec");
static_assert(sizeof(IoeIoVec) == 12 * 4 && sizeof(IoeOsFile) == 2 * 4 && sizeof(IoeCCEntry) == 2 * 4,
              "vector, system file and table entries");
#undef QMIOE_ASSERT_AT
#endif
#endif

#endif
