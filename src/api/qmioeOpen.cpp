// The extension's open: checks the path and the open block, builds the file
// object in a pool of its own, has the methods chosen and the record layer
// opened, publishes the information block and sets up transcoding.
#include <cstring>

#include "common/checked_size.h"
#include "qmioe/file.h"

namespace {

using ioe::WideSize;

constexpr uint8_t kAttributes[12] = {};
constexpr uint32_t kMaxCallerWords = IOE_CALLER_WORDS;

struct ByteOrderMark {
  uint32_t encoding;
  uint8_t bytes[4];
  uint32_t length;
};

constexpr ByteOrderMark kMarks[] = {
    {QM_ENC_UTF8, {0xEF, 0xBB, 0xBF, 0}, 3},       {QM_ENC_UTF16BE, {0xFE, 0xFF, 0, 0}, 2},
    {QM_ENC_UTF16LE, {0xFF, 0xFE, 0, 0}, 2},       {QM_ENC_UTF32BE, {0x00, 0x00, 0xFE, 0xFF}, 4},
    {QM_ENC_QMCHAR, {0xFF, 0xFE, 0x00, 0x00}, 4},
};

bool reads(uint32_t access) { return access == IOE_ACCESS_INPUT || access == IOE_ACCESS_UPDATE; }
bool writes(uint32_t access) { return access != IOE_ACCESS_INPUT; }

// Checks and copies the validated fields in order; the first value out of
// range decides the status.
QMStatus copyParameters(IoeFile* file, const IoeOpenParams* params) {
  if (params->access > IOE_ACCESS_UPDATE) return IOE_E_BADACCESS;
  file->access = params->access;
  if (params->buffered > 1) return IOE_E_BADBUFFERING;
  // Update files are never buffered.
  file->buffered = file->access == IOE_ACCESS_UPDATE ? 0 : params->buffered;
  file->recordLength = params->recordLength;
  if (params->recordFormat > IOE_RECFM_STREAM) return IOE_E_BADRECFM;
  file->recordFormat = params->recordFormat;
  if (params->auxFlag > 1) return IOE_E_BADAUXFLAG;
  file->auxFlag = params->auxFlag;
  if (params->lockMode > IOE_LOCK_WAIT) return IOE_E_BADLOCKMODE;
  file->lockMode = params->lockMode;
  return QM_OK;
}

void setEncodings(IoeFile* file, const IoeOpenParams* params) {
  if (file->recordFormat == IOE_RECFM_BINARY) {
    file->fileEncoding = 0;
    file->dataEncoding = 0;
    return;
  }
  file->fileEncoding = params->fileEncoding != 0 ? params->fileEncoding : QM_ENC_OS;
  if (params->dataEncoding != 0)
    file->dataEncoding = params->dataEncoding;
  else
    file->dataEncoding = file->recordFormat == IOE_RECFM_STREAM ? QM_ENC_OS : QM_ENC_QMCHAR;
}

void copyCallerWords(IoeFile* file, const IoeOpenParams* params) {
  int32_t count = params->callerWordCount;
  uint32_t kept = count < 0 ? 0 : count > int32_t{kMaxCallerWords} ? kMaxCallerWords : uint32_t(count);
  file->callerWordCount = kept;
  std::memcpy(file->callerWords, params->callerWords, kept * sizeof(uint32_t));
}

void setByteOrderMark(IoeFile* file) {
  file->bomLength = 0;
  file->bomPending = 0;
  for (const ByteOrderMark& mark : kMarks) {
    if (mark.encoding != file->fileEncoding) continue;
    std::memcpy(file->bom, mark.bytes, sizeof file->bom);
    file->bomLength = mark.length;
    file->bomPending = 1;
    return;
  }
  file->optionFlags &= ~IOE_OPEN_NOBOM;
}

void publishInformation(IoeFile* file) {
  std::memcpy(file->infoPath, file->pathCopy, file->pathLength * sizeof(QMChar));
  file->infoPathLength = file->pathLength;
  file->infoAccess = file->access;
  file->infoBuffered = file->buffered;
  file->infoRecordLength = file->recordLength;
  file->infoReserved = 0;
  file->infoRecordFormat = file->recordFormat;
  file->infoAuxFlag = file->auxFlag;
  file->infoLockMode = file->lockMode;
  file->infoCallerWordCount = file->callerWordCount;
  std::memcpy(file->infoCallerWords, file->callerWords, file->callerWordCount * sizeof(uint32_t));
}

// Raises the transcoding buffer to width(encoding) x recordLength + ccMaxLength.
QMStatus growForEncoding(IoeFile* file, uint32_t encoding, WideSize& size) {
  QMEncodingInfo info{};
  QMStatus status = file->nls->GetEncodingInfo(file->nls, encoding, &info);
  if (status != QM_OK) return status;
  WideSize need = ioe::wideProductSum(info.maxBytesPerChar, file->recordLength, file->ccMaxLength);
  if (!need.fits()) return QM_E_NOMEM;
  if (need.value() > size.value()) size = need;
  return QM_OK;
}

QMStatus setUpTranscoding(IoeFile* file, const IoeOpenParams* params, uint32_t flags) {
  QMNls* nls = file->nls;
  WideSize size{};
  // The service is asked about the caller's words as given.
  bool needed = nls->NeedsTranscoding(nls, params->fileEncoding, params->dataEncoding) != 0;
  if (needed && reads(file->access)) {
    file->inTranscoder = nls->CreateTranscoder(nls, file->fileEncoding, file->dataEncoding, 0, flags);
    if (file->inTranscoder == nullptr) return IOE_E_FAILED;
    if (QMStatus status = growForEncoding(file, file->dataEncoding, size)) return status;
  }
  if (writes(file->access)) {
    file->outTranscoder = nls->CreateTranscoder(nls, file->dataEncoding, file->fileEncoding, 0, flags);
    if (file->outTranscoder == nullptr) return IOE_E_FAILED;
    if (QMStatus status = growForEncoding(file, file->fileEncoding, size)) return status;
  }
  if (file->access == IOE_ACCESS_INPUT && (file->optionFlags & IOE_OPEN_DIRECT) != 0 &&
      file->inTranscoder != nullptr) {
    if (QMStatus status = growForEncoding(file, file->fileEncoding, size)) return status;
  }
  file->xlateBufferSize = size.value();
  if (file->xlateBufferSize != 0) {
    file->xlateBuffer = static_cast<uint8_t*>(file->pool->Alloc(file->pool, file->xlateBufferSize, 0));
    if (file->xlateBuffer == nullptr) return QM_E_NOMEM;
  }
  return QM_OK;
}

// Everything after the file object exists; the caller cleans up on failure.
QMStatus buildFile(IoeFile* file, IoeExtension* extension, QMPool* pool, const QMChar* path, uint32_t pathLength,
                   const IoeOpenParams* params, uint32_t flags, const char* name) {
  file->eyecatcher = QMIOE_EYECATCHER;
  if (name != nullptr) {
    std::size_t bytes = std::strlen(name) + 1;
    if (bytes > UINT32_MAX) return QM_E_NOMEM;
    file->name = static_cast<char*>(pool->Alloc(pool, static_cast<uint32_t>(bytes), 0));
    if (file->name == nullptr) return QM_E_NOMEM;
    std::memcpy(file->name, name, bytes);
  }
  file->close = qmioeclose;
  // The path copy comes from the path pool, which is the file's pool.
  file->pathCopy = static_cast<QMChar*>(pool->Alloc(pool, 4 * pathLength + 4, 0));
  if (file->pathCopy == nullptr) return QM_E_NOMEM;
  file->extension = extension;
  file->pool = pool;
  file->pathPool = pool;
  file->journal = params->journal;
  QMKernel* kernel = Exported_QMHandle;
  if (kernel != nullptr) file->openLock = kernel->CreateLock(kernel, kAttributes, 0, "QMIOE Open lock");
  if (file->openLock == nullptr) return IOE_E_FAILED;
  std::memcpy(file->pathCopy, path, pathLength * sizeof(QMChar));
  file->pathLength = pathLength;
  if (QMStatus status = copyParameters(file, params)) return status;
  file->osDecoder = extension->osDecoder;
  file->osEncoder = extension->osEncoder;
  setEncodings(file, params);
  file->nls = extension->nls;
  copyCallerWords(file, params);
  file->optionFlags = params->optionFlags;
  setByteOrderMark(file);
  if (QMStatus status = bkioevec(file)) return status;
  if (QMStatus status = file->ioVec.recOpen(file)) return status;
  publishInformation(file);
  if (file->recordFormat == IOE_RECFM_BINARY || file->fileEncoding == file->dataEncoding) return QM_OK;
  return setUpTranscoding(file, params, flags);
}

// Releases a file whose system file never opened, in this order: lock,
// transcoders, transcoding buffer, path copy, the file, the pools.
void discardUnopened(IoeFile* file, QMPool* pool) {
  if (file->openLock != nullptr) file->openLock->Destroy(file->openLock);
  if (file->inTranscoder != nullptr) file->inTranscoder->nls->DestroyTranscoder(file->inTranscoder);
  if (file->outTranscoder != nullptr) file->outTranscoder->nls->DestroyTranscoder(file->outTranscoder);
  if (file->xlateBuffer != nullptr) pool->Free(pool, file->xlateBuffer);
  QMPool* pathPool = file->pathPool != nullptr ? file->pathPool : pool;
  if (file->pathCopy != nullptr) pathPool->Free(pathPool, file->pathCopy);
  pool->Free(pool, file);
  if (pathPool != pool) pathPool->Destroy(pathPool);
  pool->Destroy(pool);
}

}  // namespace

QMIOE_API IoeFile* qmioeopen(IoeExtension* extension, const QMChar* path, int32_t pathLength, IoeOpenParams* params,
                             uint32_t /*reserved*/, uint32_t flags, const char* name, QMStatus* status) {
  if (status == nullptr) return nullptr;
  if (path == nullptr || pathLength < 1) {
    *status = IOE_E_BADARG;
    return nullptr;
  }
  if (params == nullptr) {
    *status = IOE_E_FAILED;
    return nullptr;
  }
  if (extension == nullptr) {
    *status = IOE_E_BADHANDLE;
    return nullptr;
  }
  if (pathLength > IOE_MAX_PATH) {
    *status = IOE_E_NAMETOOLONG;
    return nullptr;
  }
  QMExtensionHost* host = extension->host2;
  QMPool* pool = host->CreatePool(host, kAttributes, flags, "qmioe%d");
  if (pool == nullptr) {
    *status = QM_E_NOMEM;
    return nullptr;
  }
  auto* file = static_cast<IoeFile*>(pool->Alloc(pool, sizeof(IoeFile), QM_ALLOC_ZERO));
  if (file == nullptr) {
    pool->Destroy(pool);
    *status = QM_E_NOMEM;
    return nullptr;
  }
  QMStatus result = buildFile(file, extension, pool, path, static_cast<uint32_t>(pathLength), params, flags, name);
  if (result != QM_OK) {
    // Once the system file is open, the file's own close releases all of it.
    if (file->osFile != nullptr)
      file->close(file);
    else
      discardUnopened(file, pool);
    *status = result;
    return nullptr;
  }
  *status = QM_OK;
  return file;
}
