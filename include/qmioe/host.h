/* The host objects as qmioe sees them.
 *
 * A host object is a block of pointer-sized words holding its operations as
 * function pointers, counted from 0; every operation takes its object first
 * (DestroyTranscoder takes the transcoder alone).  Words this library does
 * not use are named reservedN so that every member stands at its word.
 * Names of pools, locks, lists and options are NUL-terminated byte strings;
 * names of extensions are QMChar text with a length. */
#ifndef QMIOE_HOST_H
#define QMIOE_HOST_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "qmioe/status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t QMChar;

typedef struct QMKernel QMKernel;
typedef struct QMExtensionHost QMExtensionHost;
typedef struct QMPool QMPool;
typedef struct QMLock QMLock;
typedef struct QMList QMList;
typedef struct QMListItem QMListItem;
typedef struct QMNls QMNls;
typedef struct QMTranscoder QMTranscoder;
typedef struct QMJournal QMJournal;
typedef struct QMKernelCharService QMKernelCharService;

/* Host encoding numbers used by qmioe. */
#define QM_ENC_UTF8 20
#define QM_ENC_UTF16BE 24
#define QM_ENC_UTF16LE 25
#define QM_ENC_UTF32BE 26
#define QM_ENC_QMCHAR 27 /* UTF-32 little-endian */
#define QM_ENC_OS 62     /* the operating-system encoding */

/* Pool allocation flag: the block is zero-filled. */
#define QM_ALLOC_ZERO 0x80000000u

/* Any extension handed out by LoadExtension begins like this. */
typedef struct QMExtensionObject {
  void* reserved0;
  void* reserved1;
  uint32_t (*Release)(struct QMExtensionObject* self);
} QMExtensionObject;

struct QMKernel {
  void* reserved0;
  void* reserved1;
  void* reserved2;
  QMLock* (*CreateLock)(QMKernel* kernel, const void* attributes, uint32_t zero, const char* name);
  void* reserved4;
  void* reserved5;
  void* reserved6;
  void* reserved7;
  QMList* (*CreateList)(QMKernel* kernel, const uint32_t* attributes, uint32_t zero, const char* name);
  QMExtensionObject* (*LoadExtension)(QMKernel* kernel, const QMChar* name, uint32_t length, uint32_t flags);
  void* reserved10;
  void* reserved11;
  void* reserved12;
  void* reserved13;
  QMStatus (*GetOption)(QMKernel* kernel, const char* name, uint32_t length, uint32_t kind, void* value,
                        uint32_t* size);
  void* reserved15[31]; /* words 15 to 45 */
  QMKernelCharService* charService; /* word 46 */
  void* reserved47[9];              /* words 47 to 55 */
  int32_t* timeZoneWest;            /* word 56: seconds west of GMT */
};

/* The kernel's word 46 block: word 5 turns the host's byte text into QMChar. */
struct QMKernelCharService {
  void* reserved0;
  void* reserved1;
  void* reserved2;
  void* reserved3;
  void* reserved4;
  QMTranscoder* toQMChar;
};

struct QMExtensionHost {
  void* reserved0;
  void* reserved1;
  void* reserved2;
  void* reserved3;
  void* reserved4;
  void* reserved5;
  QMPool* (*CreatePool)(QMExtensionHost* host, const void* attributes, uint32_t flags, const char* name);
  void* reserved7;
  void* reserved8;
  QMExtensionObject* (*LoadExtension)(QMExtensionHost* host, const QMChar* name, uint32_t length,
                                      uint32_t flags);
  void* reserved10[17]; /* words 10 to 26 */
  QMNls* nls;           /* word 27 */
};

struct QMPool {
  void* reserved0;
  void* reserved1;
  QMStatus (*Destroy)(QMPool* pool);
  void* (*Alloc)(QMPool* pool, uint32_t size, uint32_t flags);
  QMStatus (*Free)(QMPool* pool, void* block);
};

struct QMLock {
  void* reserved0;
  void* reserved1;
  QMStatus (*Destroy)(QMLock* lock);
  QMStatus (*Acquire)(QMLock* lock, uint32_t mode, uint32_t wait);
  QMStatus (*Release)(QMLock* lock);
};

/* A list item; word 2 is the data that was added. */
struct QMListItem {
  void* reserved0;
  void* reserved1;
  void* data;
};

/* Called for each item when its list is destroyed; returns 0, which the host
 * does not look at. */
typedef QMStatus (*QMListItemDestroy)(QMListItem* item);

struct QMList {
  void* reserved0;
  void* reserved1;
  void (*Destroy)(QMList* list);
  void* reserved3;
  void* reserved4;
  void* reserved5;
  /* Returns non-zero on success, 0 on failure. */
  uint32_t (*AddItem)(QMList* list, uint32_t zero1, uint32_t zero2, void* data, QMListItem** item,
                      const void* key, uint32_t keyLength, uint32_t zero3);
  void (*SetItemDestroy)(QMList* list, uint32_t zero, QMListItemDestroy callback);
};

/* What GetEncodingInfo reports of an encoding. */
typedef struct QMEncodingInfo {
  int32_t encoding;
  int8_t maxBytesPerChar;
  int8_t minBytesPerChar;
  uint8_t reserved[10];
} QMEncodingInfo;

struct QMNls {
  void* reserved0[10]; /* words 0 to 9 */
  QMStatus (*MeasureText)(QMNls* nls, uint32_t fromEncoding, const void* text, uint32_t bytes,
                          uint32_t toEncoding, uint32_t* bytesOut);
  uint8_t (*NeedsTranscoding)(QMNls* nls, uint32_t encoding1, uint32_t encoding2);
  void* reserved12;
  QMStatus (*GetEncodingInfo)(QMNls* nls, uint32_t encoding, QMEncodingInfo* info);
  QMTranscoder* (*CreateTranscoder)(QMNls* nls, uint32_t fromEncoding, uint32_t toEncoding, uint32_t zero,
                                    uint32_t flags);
  QMTranscoder* (*CreateDecoder)(QMNls* nls, uint32_t encoding, uint32_t zero1, uint32_t zero2);
  QMTranscoder* (*CreateEncoder)(QMNls* nls, uint32_t encoding, uint32_t zero1, uint32_t zero2);
  QMStatus (*DestroyTranscoder)(QMTranscoder* transcoder);
};

struct QMTranscoder {
  void* reserved0;
  void* reserved1;
  void* reserved2;
  QMNls* nls;
  /* bytes of -1 means the source is NUL-terminated; returns 0 only when
   * the whole source was converted into the capacity given. */
  QMStatus (*Transcode)(QMTranscoder* transcoder, const void* source, int32_t bytes, void* target,
                        uint32_t capacity, uint32_t* bytesOut, uint32_t zero);
};

struct QMJournal {
  void* reserved0;
  void* reserved1;
  void* reserved2;
  void* reserved3;
  QMStatus (*MessageToBuf)(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                           va_list args);
  QMStatus (*MessageToJnl)(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, va_list args);
  QMStatus (*StatusToBuf)(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, va_list args);
  QMStatus (*StatusToJnl)(QMJournal* journal, uint32_t severity, uint32_t status, va_list args);
};

/* ---- Sibling extensions ---- */

/* The open request exchanged with qmfio. */
typedef struct QMFioOpenRequest {
  const QMChar* path;
  uint32_t pathLength;
  uint32_t mode;  /* creation mode, 0777 */
  uint32_t flags; /* POSIX open flags */
  uint32_t reserved[4];
} QMFioOpenRequest;

typedef struct QMFioCloseRequest {
  uint32_t reserved[8];
} QMFioCloseRequest;

/* Lock requests passed to qmfio's OpenFile. */
#define QMFIO_LOCK_NONE 0u
#define QMFIO_LOCK_SHARED 1u
#define QMFIO_LOCK_EXCLUSIVE 2u
#define QMFIO_LOCK_WAIT 8u

/* qmfio's own statuses. */
#define QMFIO_E_NOMEM 0x80FFE001u
#define QMFIO_E_SYSTEM 0x80FFE002u
#define QMFIO_E_NOTFOUND 0x80FFE006u
#define QMFIO_E_PATHNOTFOUND 0x80FFE007u
#define QMFIO_E_ACCESS 0x80FFE009u
#define QMFIO_E_REFUSED 0x80FFE00Eu
#define QMFIO_E_BUSY 0x80FFE00Fu
#define QMFIO_E_LOCKED 0x80FFE010u
#define QMFIO_E_SHARING 0x80FFE011u
#define QMFIO_E_DEADLOCK 0x80FFE012u
#define QMFIO_E_NOLOCKS 0x80FFE013u
#define QMFIO_E_TXTBUSY 0x80FFE016u

typedef struct QMFioFile QMFioFile;

/* Word 0 of the block behind a file handle's word 3 is its descriptor. */
typedef struct QMFioDescriptor {
  int32_t fd;
} QMFioDescriptor;

typedef struct QMFioFileMethods {
  void* reserved0[19]; /* words 0 to 18 */
  void (*CloseFile)(QMFioFile* file, const QMFioCloseRequest* request, QMJournal* journal);
} QMFioFileMethods;

struct QMFioFile {
  void* reserved0;
  void* reserved1;
  void* reserved2;
  QMFioDescriptor* descriptor;     /* word 3 */
  void* reserved4[6];              /* words 4 to 9 */
  const QMFioFileMethods* methods; /* word 10 */
};

typedef struct QMFio {
  void* reserved0;
  void* reserved1;
  uint32_t (*Release)(struct QMFio* self);
  void* reserved3[15]; /* words 3 to 17 */
  QMFioFile* (*OpenFile)(struct QMFio* self, const QMFioOpenRequest* request, uint32_t one, uint32_t lockRequest,
                         QMJournal* journal, QMStatus* status);
} QMFio;

/* qmlink: QueryName with kind 2 writes the host name, cut to the capacity
 * given in *length, and stores the length written back in *length. */
#define QMLINK_NAME_HOST 2u

typedef struct QMLink {
  void* reserved0;
  void* reserved1;
  uint32_t (*Release)(struct QMLink* self);
  void* reserved3;
  QMStatus (*QueryName)(struct QMLink* self, QMChar* buffer, uint32_t* length, uint32_t kind);
} QMLink;

#ifdef __cplusplus
}

#define QMIOE_ASSERT_WORD(type, member, word) \
  static_assert(offsetof(type, member) == (word) * sizeof(void*), #type "." #member " is not at its word")
QMIOE_ASSERT_WORD(QMKernel, CreateLock, 3);
QMIOE_ASSERT_WORD(QMKernel, CreateList, 8);
QMIOE_ASSERT_WORD(QMKernel, LoadExtension, 9);
QMIOE_ASSERT_WORD(QMKernel, GetOption, 14);
QMIOE_ASSERT_WORD(QMKernel, charService, 46);
QMIOE_ASSERT_WORD(QMKernel, timeZoneWest, 56);
QMIOE_ASSERT_WORD(QMKernelCharService, toQMChar, 5);
QMIOE_ASSERT_WORD(QMExtensionHost, CreatePool, 6);
QMIOE_ASSERT_WORD(QMExtensionHost, LoadExtension, 9);
QMIOE_ASSERT_WORD(QMExtensionHost, nls, 27);
QMIOE_ASSERT_WORD(QMPool, Destroy, 2);
QMIOE_ASSERT_WORD(QMPool, Alloc, 3);
QMIOE_ASSERT_WORD(QMPool, Free, 4);
QMIOE_ASSERT_WORD(QMLock, Destroy, 2);
QMIOE_ASSERT_WORD(QMLock, Acquire, 3);
QMIOE_ASSERT_WORD(QMLock, Release, 4);
QMIOE_ASSERT_WORD(QMList, Destroy, 2);
QMIOE_ASSERT_WORD(QMList, AddItem, 6);
QMIOE_ASSERT_WORD(QMList, SetItemDestroy, 7);
QMIOE_ASSERT_WORD(QMListItem, data, 2);
QMIOE_ASSERT_WORD(QMNls, MeasureText, 10);
QMIOE_ASSERT_WORD(QMNls, NeedsTranscoding, 11);
QMIOE_ASSERT_WORD(QMNls, GetEncodingInfo, 13);
QMIOE_ASSERT_WORD(QMNls, CreateTranscoder, 14);
QMIOE_ASSERT_WORD(QMNls, CreateDecoder, 15);
QMIOE_ASSERT_WORD(QMNls, CreateEncoder, 16);
QMIOE_ASSERT_WORD(QMNls, DestroyTranscoder, 17);
QMIOE_ASSERT_WORD(QMTranscoder, nls, 3);
QMIOE_ASSERT_WORD(QMTranscoder, Transcode, 4);
QMIOE_ASSERT_WORD(QMJournal, MessageToBuf, 4);
QMIOE_ASSERT_WORD(QMJournal, MessageToJnl, 5);
QMIOE_ASSERT_WORD(QMJournal, StatusToBuf, 6);
QMIOE_ASSERT_WORD(QMJournal, StatusToJnl, 7);
QMIOE_ASSERT_WORD(QMExtensionObject, Release, 2);
QMIOE_ASSERT_WORD(QMFio, Release, 2);
QMIOE_ASSERT_WORD(QMFio, OpenFile, 18);
QMIOE_ASSERT_WORD(QMFioFile, descriptor, 3);
QMIOE_ASSERT_WORD(QMFioFile, methods, 10);
QMIOE_ASSERT_WORD(QMFioFileMethods, CloseFile, 19);
QMIOE_ASSERT_WORD(QMLink, Release, 2);
QMIOE_ASSERT_WORD(QMLink, QueryName, 4);
static_assert(sizeof(QMFioOpenRequest) == 32 && sizeof(QMFioCloseRequest) == 32, "request blocks are 8 words");
#endif

#endif
