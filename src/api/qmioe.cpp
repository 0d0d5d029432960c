// The extension entry: builds the extension object and releases it.
#include "qmioe/qmioe.h"

#include "qmioe/dir.h"
#include "qmioe/file.h"
#include "qmioe/fs.h"
#include "qmioe/paths.h"

#include "common/owners.h"
#include "common/text.h"
#include "posix/QMPOSbkioe.h"

namespace {

constexpr uint32_t kPoolAttributes[3] = {};
constexpr ioe::QMLiteral kWardenName = "qmwarden";
constexpr ioe::QMLiteral kLinkName = "qmlink";
// Counted in characters, not bytes: the array's byte size divided by the size of one QMChar gives
// 30.
constexpr uint32_t kHostNameCapacity = sizeof(IoeExtension::hostName) / sizeof(QMChar);

// What qmioe has acquired so far; released in the order the shut-down uses.
struct Partial {
  // Each member stays null until its resource is held, so fail() can be called at any point and
  // releases only what exists.
  QMPool* pool = nullptr;
  IoeExtension* extension = nullptr;
  QMTranscoder* decoder = nullptr;
  QMTranscoder* encoder = nullptr;

  // The order matters: bkioedestroy needs a live extension, and the extension is itself a block of
  // the pool, so the pool goes last. Each transcoder is destroyed through its own nls. Returns
  // null so that a caller can write "return partial.fail()".
  IoeExtension* fail() {
    if (extension != nullptr) bkioedestroy(extension);
    if (decoder != nullptr) decoder->nls->DestroyTranscoder(decoder);
    if (encoder != nullptr) encoder->nls->DestroyTranscoder(encoder);
    if (pool != nullptr) pool->Destroy(pool);
    return nullptr;
  }
};

void fillOperations(IoeExtension* extension) {
  extension->getReqVersion = qmioegetreqversion;
  extension->getVersion = qmioegetversion;
  extension->destroy = qmioedestroy;
  extension->directoryOpen = qmioedirectoryopen;
  extension->open = qmioeopen;
  extension->buildPath = bkioebuildpath;
  extension->buildPathDestroy = bkioebuildpathdestroy;
  extension->splitPath = bkioesplitpath;
  extension->splitPathDestroy = bkioesplitpathdestroy;
  extension->exist = bkioeexist;
  extension->makeDirectory = bkioemakedirectory;
  extension->remove = bkioeremove;
  extension->rename = bkioerename;
  extension->info = qmioeinfo;
  extension->fsInfo = qmioefsinfo;
  extension->copy = bkioecopy;
  extension->createName = qmioecreatename;
  // Paths made by createName are released like built paths.
  extension->createNameDestroy = bkioebuildpathdestroy;
  extension->directoryList = qmioedirectorylist;
}

// Asks qmlink once for the host name; without qmlink the name stays empty.
void takeHostName(IoeExtension* extension, QMExtensionHost* host, uint32_t flags) {
  auto* link =
      reinterpret_cast<QMLink*>(host->LoadExtension(host, kLinkName.chars, kLinkName.length(), flags));
  if (link == nullptr) {
    extension->hostNameLength = 0;
    extension->hostName[0] = 0;
    return;
  }
  // The length goes in by address holding the capacity, 30, and is read back afterwards as the
  // name's length. The area is zeroed first, so characters the service leaves unwritten are 0.
  extension->hostNameLength = kHostNameCapacity;
  for (QMChar& unit : extension->hostName) unit = 0;
  link->QueryName(link, extension->hostName, &extension->hostNameLength, QMLINK_NAME_HOST);
  // The name area holds 30 characters, whatever the service claims.
  if (extension->hostNameLength > kHostNameCapacity) extension->hostNameLength = kHostNameCapacity;
  // The name has been written into the extension by now, so qmlink is not needed beyond this call.
  ioe::releaseSibling(link);
}

// Each out pointer is optional; a null one is skipped.
void writeVersion(uint32_t* major, uint32_t* minor, uint32_t* patch, uint32_t a, uint32_t b, uint32_t c) {
  if (major != nullptr) *major = a;
  if (minor != nullptr) *minor = b;
  if (patch != nullptr) *patch = c;
}

}  // namespace

// Acquires in dependency order: the pool, the extension inside it, then the decoder and encoder.
// Once the pool exists, each failure returns through Partial.
QMIOE_API IoeExtension* qmioe(QMExtensionHost* host, uint32_t flags) {
  if (host == nullptr) return nullptr;
  Partial partial;
  partial.pool = host->CreatePool(host, kPoolAttributes, flags, "qmioe pool");
  if (partial.pool == nullptr) return nullptr;
  // The zero fill leaves fields not assigned below, such as the reserved words, at 0 or null.
  auto* extension =
      static_cast<IoeExtension*>(partial.pool->Alloc(partial.pool, sizeof(IoeExtension), QM_ALLOC_ZERO));
  if (extension == nullptr) return partial.fail();
  QMNls* nls = host->nls;
  if (nls == nullptr) return partial.fail();
  partial.decoder = nls->CreateDecoder(nls, QM_ENC_OS, 0, 0);
  if (partial.decoder == nullptr) return partial.fail();
  partial.encoder = nls->CreateEncoder(nls, QM_ENC_OS, 0, 0);
  if (partial.encoder == nullptr) return partial.fail();

  extension->eyecatcher = QMIOE_EYECATCHER;
  extension->host = host;
  extension->host2 = host;
  fillOperations(extension);
  // Both members name one pool; qmioedestroy compares them so that it is destroyed once.
  extension->pool = partial.pool;
  extension->pool2 = partial.pool;
  extension->nls = nls;
  extension->nameCounter = 0;
  extension->fio = nullptr;
  extension->osDecoder = partial.decoder;
  extension->osEncoder = partial.encoder;
  // Set only now, with pool, nls and transcoders filled in, and before bkioe: from here on a
  // failure also runs bkioedestroy, while earlier ones skip it.
  partial.extension = extension;

  bkioe(extension);
  // This is the last step that can fail. takeHostName reports no failure, so fail() never has a
  // warden to release.
  extension->warden = host->LoadExtension(host, kWardenName.chars, kWardenName.length(), flags);
  if (extension->warden == nullptr) return partial.fail();
  takeHostName(extension, host, flags);
  return extension;
}

// Reports 3.1.1, whereas qmioegetversion reports 3.2.1. The extension is not read, so null is
// accepted.
QMIOE_API QMStatus qmioegetreqversion(IoeExtension*, uint32_t* major, uint32_t* minor, uint32_t* patch) {
  writeVersion(major, minor, patch, 3, 1, 1);
  return QM_OK;
}

QMIOE_API QMStatus qmioegetversion(IoeExtension*, uint32_t* major, uint32_t* minor, uint32_t* patch) {
  writeVersion(major, minor, patch, 3, 2, 1);
  return QM_OK;
}

QMIOE_API QMStatus qmioedestroy(IoeExtension* extension) {
  if (extension == nullptr) return IOE_E_BADHANDLE;
  // Runs first, while the transcoders and the pool still exist.
  bkioedestroy(extension);
  if (extension->osDecoder != nullptr) extension->osDecoder->nls->DestroyTranscoder(extension->osDecoder);
  if (extension->osEncoder != nullptr) extension->osEncoder->nls->DestroyTranscoder(extension->osEncoder);
  extension->osDecoder = nullptr;
  extension->osEncoder = nullptr;
  extension->nameCounter = 0;
  // Kept in a local because the extension lies in this pool: once the pool is destroyed, no member
  // may be read. The warden is therefore released before it.
  QMPool* pool = extension->pool;
  if (extension->pool2 != nullptr && extension->pool2 != pool) extension->pool2->Destroy(extension->pool2);
  if (extension->warden != nullptr) extension->warden->Release(extension->warden);
  pool->Destroy(pool);
  return QM_OK;
}
