/* The extension object and the entry points of qmioe.
 *
 * The host loads the library, calls qmextent with its kernel, then qmioe with
 * its extension host; every file and file-system operation is reached through
 * the operation slots of the returned IoeExtension. */
#ifndef QMIOE_QMIOE_H
#define QMIOE_QMIOE_H

#include <stdint.h>

#include "qmioe/export.h"
#include "qmioe/host.h"
#include "qmioe/runtime.h"
#include "qmioe/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The longest path or name, in characters, that the library takes or
 * builds: a path area holds this many characters or bytes (1023 of text and
 * its terminator where one is stored). */
#define IOE_MAX_PATH 1024

/* The eyecatcher of every object handed to the host: the bytes "nevo". */
#define QMIOE_EYECATCHER 0x6F76656Eu

typedef struct IoeExtension IoeExtension;
typedef struct IoeFile IoeFile;
typedef struct IoeOpenParams IoeOpenParams;
typedef struct IoeDirHandle IoeDirHandle;

/* The request of qmioecreatename. */
typedef struct UniqueNameRequest {
  const QMChar* prefix;          /* the prefix form's text */
  uint32_t prefixLength;         /* in characters */
  const QMChar* extensionPart;   /* the file-name extension, handed to the path builder */
  uint32_t extensionLength;      /* in characters; read only with UNIQUE_NAME_EXTENSION */
  uint32_t flags;                /* UNIQUE_NAME_* */
} UniqueNameRequest;

#define UNIQUE_NAME_EXTENSION 1u /* an extension is given */
#define UNIQUE_NAME_PREFIX 2u    /* prefix, 4 hex digits of the process id, 6 of the sequence */
#define UNIQUE_NAME_UTILITY 4u   /* NOX_util, sequence, process id, "_", host name; wins over PREFIX */

typedef QMStatus (*IoeVersionQuery)(IoeExtension* extension, uint32_t* major, uint32_t* minor, uint32_t* patch);

struct IoeExtension {
  uint32_t eyecatcher;
  uint32_t reserved1[2];
  IoeVersionQuery getReqVersion;
  IoeVersionQuery getVersion;
  QMExtensionHost* host;
  QMStatus (*destroy)(IoeExtension* extension);
  uint32_t reserved7[2];
  IoeDirHandle* (*directoryOpen)(IoeExtension* extension, const QMChar* path, int32_t pathLength, uint32_t flags,
                                 uint32_t ignored, uint32_t poolFlags, const char* name, QMStatus* status);
  IoeFile* (*open)(IoeExtension* extension, const QMChar* path, int32_t pathLength, IoeOpenParams* params,
                   uint32_t reserved, uint32_t flags, const char* name, QMStatus* status);
  uint32_t reserved11;
  QMStatus (*buildPath)(IoeExtension* extension, const QMChar* directory, int32_t directoryLength,
                        const QMChar* name, int32_t nameLength, const QMChar* extensionPart,
                        int32_t extensionLength, QMChar** result, int32_t* resultLength);
  QMStatus (*buildPathDestroy)(IoeExtension* extension, QMChar* result);
  QMStatus (*splitPath)(IoeExtension* extension, const QMChar* path, int32_t pathLength, QMChar** directory,
                        int32_t* directoryLength, QMChar** name, int32_t* nameLength, QMChar** base,
                        int32_t* baseLength, QMChar** extensionPart, int32_t* extensionLength);
  QMStatus (*splitPathDestroy)(IoeExtension* extension, QMChar* directory, QMChar* name, QMChar* base,
                               QMChar* extensionPart);
  QMStatus (*copy)(IoeExtension* extension, const QMChar* source, uint32_t sourceLength, const QMChar* target,
                   uint32_t targetLength);
  QMStatus (*exist)(IoeExtension* extension, const QMChar* name, uint32_t nameLength);
  QMStatus (*makeDirectory)(IoeExtension* extension, const QMChar* name, uint32_t nameLength);
  QMStatus (*remove)(IoeExtension* extension, const QMChar* name, uint32_t nameLength, uint32_t flags);
  QMStatus (*rename)(IoeExtension* extension, const QMChar* oldName, uint32_t oldLength, const QMChar* newName,
                     uint32_t newLength);
  QMList* (*info)(IoeExtension* extension, QMPool* pool, const QMChar* name, uint32_t nameLength,
                  QMStatus* status);
  QMList* (*fsInfo)(IoeExtension* extension, const QMChar* name, uint32_t nameLength, QMStatus* status);
  QMStatus (*createName)(IoeExtension* extension, const QMChar* directory, uint32_t directoryLength,
                         const UniqueNameRequest* request, QMChar** path, uint32_t* pathLength);
  QMStatus (*createNameDestroy)(IoeExtension* extension, QMChar* path);
  QMList* (*directoryList)(IoeExtension* extension, const QMChar* path, uint32_t pathLength, uint32_t kind,
                           uint32_t mode, int64_t* count, QMStatus* status);
  QMExtensionHost* host2;
  QMPool* pool;
  QMPool* pool2;
  QMJournal* journal;
  QMNls* nls;
  QMFio* fio;
  volatile int32_t nameCounter;
  QMExtensionObject* warden;
  QMChar hostName[30];
  uint32_t hostNameLength;
  QMTranscoder* osEncoder;
  QMTranscoder* osDecoder;
};

/* The kernel handed over by qmextent; null until then. */
extern QMIOE_API QMKernel* Exported_QMHandle;

/* Stores the kernel pointer for every later kernel service. */
QMIOE_API void qmextent(QMKernel* kernel);

/* Builds the extension object: its pool "qmioe pool", the encoder and decoder
 * of the operating-system encoding, qmfio, qmwarden and the host name from
 * qmlink.  Null on failure, with everything acquired released. */
QMIOE_API IoeExtension* qmioe(QMExtensionHost* host, uint32_t flags);
QMIOE_API QMStatus qmioegetreqversion(IoeExtension* extension, uint32_t* major, uint32_t* minor, uint32_t* patch);
QMIOE_API QMStatus qmioegetversion(IoeExtension* extension, uint32_t* major, uint32_t* minor, uint32_t* patch);
/* A path for a new work file in directory (null or empty: the current
 * directory) whose name holds a per-extension sequence number and the
 * process id, joined with the request's extension and expanded.  The path
 * is a block of the extension's pool (no terminator), released with the
 * extension's createNameDestroy; the outs are written only on success.
 * IOE_E_BADHANDLE: null extension; IOE_E_FAILED: null request or no kernel;
 * IOE_E_BADFLAGS: none of the three flags; QM_E_TRUNCATED: the name is
 * longer than 1024 characters; otherwise the status of the kernel's option,
 * of the formatter or of the path builder, as it comes. */
QMIOE_API QMStatus qmioecreatename(IoeExtension* extension, const QMChar* directory, uint32_t directoryLength,
                                   const UniqueNameRequest* request, QMChar** path, uint32_t* pathLength);
/* Releases everything qmioe acquired; files and directories are closed first. */
QMIOE_API QMStatus qmioedestroy(IoeExtension* extension);

#ifdef __cplusplus
}

#define QMIOE_ASSERT_EXTENSION_WORD(member, word) QMIOE_ASSERT_WORD(IoeExtension, member, word)
QMIOE_ASSERT_EXTENSION_WORD(getReqVersion, 3);
QMIOE_ASSERT_EXTENSION_WORD(getVersion, 4);
QMIOE_ASSERT_EXTENSION_WORD(host, 5);
QMIOE_ASSERT_EXTENSION_WORD(destroy, 6);
QMIOE_ASSERT_EXTENSION_WORD(directoryOpen, 9);
QMIOE_ASSERT_EXTENSION_WORD(open, 10);
QMIOE_ASSERT_EXTENSION_WORD(buildPath, 12);
QMIOE_ASSERT_EXTENSION_WORD(splitPathDestroy, 15);
QMIOE_ASSERT_EXTENSION_WORD(copy, 16);
QMIOE_ASSERT_EXTENSION_WORD(rename, 20);
QMIOE_ASSERT_EXTENSION_WORD(createName, 23);
QMIOE_ASSERT_EXTENSION_WORD(createNameDestroy, 24);
QMIOE_ASSERT_EXTENSION_WORD(directoryList, 25);
QMIOE_ASSERT_EXTENSION_WORD(host2, 26);
QMIOE_ASSERT_EXTENSION_WORD(pool, 27);
QMIOE_ASSERT_EXTENSION_WORD(pool2, 28);
QMIOE_ASSERT_EXTENSION_WORD(journal, 29);
QMIOE_ASSERT_EXTENSION_WORD(nls, 30);
QMIOE_ASSERT_EXTENSION_WORD(fio, 31);
QMIOE_ASSERT_EXTENSION_WORD(nameCounter, 32);
QMIOE_ASSERT_EXTENSION_WORD(warden, 33);
QMIOE_ASSERT_EXTENSION_WORD(hostName, 34);
QMIOE_ASSERT_EXTENSION_WORD(hostNameLength, 64);
QMIOE_ASSERT_EXTENSION_WORD(osEncoder, 65);
QMIOE_ASSERT_EXTENSION_WORD(osDecoder, 66);
static_assert(sizeof(IoeExtension) == 67 * sizeof(void*), "IoeExtension is 67 words");
#define QMIOE_ASSERT_REQUEST_WORD(member, word) QMIOE_ASSERT_WORD(UniqueNameRequest, member, word)
QMIOE_ASSERT_REQUEST_WORD(prefix, 0);
QMIOE_ASSERT_REQUEST_WORD(prefixLength, 1);
QMIOE_ASSERT_REQUEST_WORD(extensionPart, 2);
QMIOE_ASSERT_REQUEST_WORD(extensionLength, 3);
QMIOE_ASSERT_REQUEST_WORD(flags, 4);
static_assert(sizeof(UniqueNameRequest) == 5 * sizeof(void*), "UniqueNameRequest is 5 words");
#undef QMIOE_ASSERT_REQUEST_WORD
#undef QMIOE_ASSERT_EXTENSION_WORD
#endif

#endif
