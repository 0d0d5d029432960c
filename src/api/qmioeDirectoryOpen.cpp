// Opening a directory handle: its own pool, the handle, the name and path
// copies, then the stream; the handle is handed out only when all of it
// stands.
#include <cstring>

#include "common/checked_size.h"
#include "common/owners.h"
#include "qmioe/dir.h"

namespace {

// Builds a directory handle inside a pool created for it alone, fills in its data and its method
// pointers, and opens the stream as the last step that can fail. Until then local owners hold the
// pool and its blocks, so an early return gives them back.
constexpr uint32_t kPoolAttributes[3] = {};

}  // namespace

QMIOE_API IoeDirHandle* qmioedirectoryopen(IoeExtension* extension, const QMChar* path, int32_t pathLength,
                                           uint32_t flags, uint32_t /*ignored*/, uint32_t poolFlags,
                                           const char* name, QMStatus* status) {
  if (status == nullptr) return nullptr;
  if (path == nullptr || pathLength < 1) {
    *status = IOE_E_BADARG;
    return nullptr;
  }
  if (extension == nullptr) {
    *status = IOE_E_BADHANDLE;
    return nullptr;
  }
  // Four bytes per character plus four more: a length of 10 asks for 44 bytes. The largest length,
  // 2147483647, gives 8589934592, which does not fit 32 bits and is refused.
  const ioe::WideSize pathBytes = ioe::wideProductSum(4, static_cast<uint32_t>(pathLength), 4);
  if (!pathBytes.fits()) {
    *status = QM_E_NOMEM;
    return nullptr;
  }

  QMExtensionHost* host = extension->host2;
  // Declared before the block owners, so it is destroyed after them and the blocks are freed while
  // their pool still exists.
  ioe::PoolOwner pool(host->CreatePool(host, kPoolAttributes, poolFlags, "qmioed%d"));
  if (!pool) {
    *status = QM_E_NOMEM;
    return nullptr;
  }
  ioe::PoolBlock handleBlock = ioe::PoolBlock::alloc(pool.get(), sizeof(IoeDirHandle), QM_ALLOC_ZERO);
  if (!handleBlock) {
    *status = QM_E_NOMEM;
    return nullptr;
  }
  auto* handle = handleBlock.as<IoeDirHandle>();
  handle->eyecatcher = QMIOE_EYECATCHER;
  ioe::PoolBlock nameBlock;
  if (const QMStatus copied = ioe::copyName(pool.get(), name, nameBlock)) {
    *status = copied;
    return nullptr;
  }
  handle->name = nameBlock.as<char>();
  handle->close = qmioedirectoryclose;
  ioe::PoolBlock pathBlock = ioe::PoolBlock::alloc(pool.get(), pathBytes.value());
  if (!pathBlock) {
    *status = QM_E_NOMEM;
    return nullptr;
  }
  std::memcpy(pathBlock.get(), path, static_cast<uint32_t>(pathLength) * sizeof(QMChar));

  handle->extension = extension;
  handle->pool = pool.get();
  // Both pool fields name the same pool; qmioedirectoryclose compares them and so destroys it only
  // once.
  handle->pathPool = pool.get();
  handle->journal = nullptr;
  handle->flags = flags;
  handle->path = pathBlock.as<QMChar>();
  handle->pathLength = static_cast<uint32_t>(pathLength);
  handle->memberexist = qmioedirectorymemberexist;
  handle->memberlist = qmioedirectorymemberlist;
  handle->readdir = bkioereaddir;

  const QMStatus opened = bkioeopendir(handle);
  if (opened != QM_OK) {
    *status = opened;
    return nullptr;
  }
  // Without these releases the owners would free, on return, the memory the handle points to.
  pathBlock.release();
  nameBlock.release();
  pool.release();
  *status = QM_OK;
  return static_cast<IoeDirHandle*>(handleBlock.release());
}
