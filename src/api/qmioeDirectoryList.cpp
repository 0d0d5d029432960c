// The directory list, and its item-destroy callback.
#include "posix/dir_list.h"
#include "posix/dir_records.h"
#include "qmioe/dir.h"

namespace {

// Collects directory entries into a chain and publishes them as a host list, whose items are later
// released one at a time through the destroy callback. A null result carries its reason in
// *status, and *count stays 0 unless a list was really made.
void destroyListItem(QMListItem* item) { qmioeDirectoryListDestroy(item); }

}  // namespace

QMIOE_API QMList* qmioedirectorylist(IoeExtension* extension, const QMChar* path, uint32_t pathLength,
                                     uint32_t kind, uint32_t mode, int64_t* count, QMStatus* status) {
  if (status == nullptr) return nullptr;
  if (count != nullptr) *count = 0;
  if (extension == nullptr) {
    *status = IOE_E_BADHANDLE;
    return nullptr;
  }
  ioe::DirEntryChain chain;
  int64_t made = 0;
  const QMStatus built = ioe::bkioedirectorylist(extension, path, pathLength, kind, mode, chain, &made);
  if (built != QM_OK) {
    *status = built;
    return nullptr;
  }
  // An empty chain is published too; qmioedirectorymemberlist, by contrast, returns before this
  // step when made is 0.
  QMList* list = ioe::publishDirEntries(chain, "QMIOE DirectoryList", destroyListItem, status);
  if (list != nullptr && count != nullptr) *count = made;
  return list;
}

// Directory-list records hold no info list, so one release serves both lists.
QMIOE_API QMStatus qmioeDirectoryListDestroy(QMListItem* item) {
  if (item != nullptr && item->data != nullptr) ioe::releaseDirEntry(static_cast<IoeDirEntry*>(item->data));
  return QM_OK;
}
