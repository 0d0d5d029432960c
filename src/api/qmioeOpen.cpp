// The extension's open: checks the path and the open block, builds the file
// object in a pool of its own, has the methods chosen, prepares the record
// layer and the transcoding, then opens the system file and publishes the
// information block.
//
// Every step that can fail comes before the system file is opened, so that
// a refused open neither creates nor truncates a file.  What the open
// acquires is held in owners until the file is handed out; a failure
// releases it in the reverse order of acquisition, the pool last.
#include <cstring>

#include "common/checked_size.h"
#include "common/os_text.h"
#include "common/owners.h"
#include "qmioe/file.h"
#include "records/record_memory.h"

namespace {

using ioe::WideSize;

constexpr uint8_t kAttributes[12] = {};
constexpr uint32_t kMaxCallerWords = IOE_CALLER_WORDS;

struct ByteOrderMark {
  uint32_t encoding;
  uint8_t bytes[sizeof(IoeFile::bom)];
  uint32_t length;
};

constexpr ByteOrderMark kMarks[] = {
    {QM_ENC_UTF8, {0xEF, 0xBB, 0xBF, 0}, 3},       {QM_ENC_UTF16BE, {0xFE, 0xFF, 0, 0}, 2},
    {QM_ENC_UTF16LE, {0xFF, 0xFE, 0, 0}, 2},       {QM_ENC_UTF32BE, {0x00, 0x00, 0xFE, 0xFF}, 4},
    {QM_ENC_QMCHAR, {0xFF, 0xFE, 0x00, 0x00}, 4},
};

// What an open holds until it hands the file out, in the order it acquires it.
struct Acquired {
  ioe::PoolOwner pool;
  ioe::PoolBlock file;
  ioe::PoolBlock name;
  ioe::PoolBlock path;
  ioe::LockOwner lock;
  ioe::RecordMemory records;
  ioe::TranscoderOwner in;
  ioe::TranscoderOwner out;
  ioe::PoolBlock xlate;

  // From here on the file owns all of it and its close releases it.
  IoeFile* publish() {
    xlate.release();
    out.release();
    in.release();
    records.release();
    lock.release();
    path.release();
    name.release();
    pool.release();
    return static_cast<IoeFile*>(file.release());
  }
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
  std::memcpy(file->infoPath, file->pathCopy, file->pathLength * ioe::kQMCharBytes);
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

// The transcoders between the data and the file encoding, and the work
// buffer that holds a record in the wider of the two.
QMStatus setUpTranscoding(IoeFile* file, const IoeOpenParams* params, uint32_t flags, Acquired& held) {
  if (file->recordFormat == IOE_RECFM_BINARY || file->fileEncoding == file->dataEncoding) return QM_OK;
  QMNls* nls = file->nls;
  WideSize size{};
  // The service is asked about the caller's words as given.
  bool needed = nls->NeedsTranscoding(nls, params->fileEncoding, params->dataEncoding) != 0;
  if (needed && reads(file->access)) {
    held.in = ioe::TranscoderOwner(nls->CreateTranscoder(nls, file->fileEncoding, file->dataEncoding, 0, flags));
    if (!held.in) return IOE_E_FAILED;
    file->inTranscoder = held.in.get();
    if (QMStatus status = growForEncoding(file, file->dataEncoding, size)) return status;
  }
  if (writes(file->access)) {
    held.out = ioe::TranscoderOwner(nls->CreateTranscoder(nls, file->dataEncoding, file->fileEncoding, 0, flags));
    if (!held.out) return IOE_E_FAILED;
    file->outTranscoder = held.out.get();
    if (QMStatus status = growForEncoding(file, file->fileEncoding, size)) return status;
  }
  // Direct input reads the file's bytes into the work buffer too.
  if (file->access == IOE_ACCESS_INPUT && (file->optionFlags & IOE_OPEN_DIRECT) != 0 && held.in) {
    if (QMStatus status = growForEncoding(file, file->fileEncoding, size)) return status;
  }
  file->xlateBufferSize = size.value();
  if (file->xlateBufferSize == 0) return QM_OK;
  held.xlate = ioe::PoolBlock::alloc(file->pool, file->xlateBufferSize);
  if (!held.xlate) return QM_E_NOMEM;
  file->xlateBuffer = held.xlate.as<uint8_t>();
  return QM_OK;
}

// The file object with its name and path copies and its lock.
QMStatus makeFile(Acquired& held, IoeExtension* extension, const QMChar* path, uint32_t pathLength,
                  const IoeOpenParams* params, const char* name) {
  QMPool* pool = held.pool.get();
  held.file = ioe::PoolBlock::alloc(pool, sizeof(IoeFile), QM_ALLOC_ZERO);
  if (!held.file) return QM_E_NOMEM;
  auto* file = held.file.as<IoeFile>();
  file->eyecatcher = QMIOE_EYECATCHER;
  if (QMStatus status = ioe::copyName(pool, name, held.name)) return status;
  file->name = held.name.as<char>();
  file->close = qmioeclose;
  // pathLength is at most IOE_MAX_PATH: the size cannot wrap.
  held.path = ioe::PoolBlock::alloc(pool, (pathLength + 1) * ioe::kQMCharBytes);
  if (!held.path) return QM_E_NOMEM;
  file->pathCopy = held.path.as<QMChar>();
  file->extension = extension;
  file->pool = pool;
  file->pathPool = pool;
  file->journal = params->journal;
  QMKernel* kernel = Exported_QMHandle;
  if (kernel != nullptr) held.lock = ioe::LockOwner(kernel->CreateLock(kernel, kAttributes, 0, "QMIOE Open lock"));
  if (!held.lock) return IOE_E_FAILED;
  file->openLock = held.lock.get();
  std::memcpy(file->pathCopy, path, pathLength * ioe::kQMCharBytes);
  file->pathLength = pathLength;
  return QM_OK;
}

// Builds the file; the system file is opened last, once nothing else can fail.
QMStatus buildFile(Acquired& held, IoeExtension* extension, const QMChar* path, uint32_t pathLength,
                   const IoeOpenParams* params, uint32_t flags, const char* name) {
  if (QMStatus status = makeFile(held, extension, path, pathLength, params, name)) return status;
  auto* file = held.file.as<IoeFile>();
  if (QMStatus status = copyParameters(file, params)) return status;
  file->osDecoder = extension->osDecoder;
  file->osEncoder = extension->osEncoder;
  setEncodings(file, params);
  file->nls = extension->nls;
  copyCallerWords(file, params);
  file->optionFlags = params->optionFlags;
  setByteOrderMark(file);
  if (QMStatus status = bkioevec(file)) return status;
  if (QMStatus status = ioe::prepareRecordLayer(file, held.records)) return status;
  if (QMStatus status = setUpTranscoding(file, params, flags, held)) return status;
  if (QMStatus status = file->ioVec.osOpen(file)) return status;
  publishInformation(file);
  return QM_OK;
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
  Acquired held;
  held.pool = ioe::PoolOwner(host->CreatePool(host, kAttributes, flags, "qmioe%d"));
  if (!held.pool) {
    *status = QM_E_NOMEM;
    return nullptr;
  }
  *status = buildFile(held, extension, path, static_cast<uint32_t>(pathLength), params, flags, name);
  return *status == QM_OK ? held.publish() : nullptr;
}
