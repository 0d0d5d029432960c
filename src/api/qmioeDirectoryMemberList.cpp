// The member list of a directory handle, and its item-destroy callback.
#include "posix/dir_list.h"
#include "posix/dir_records.h"
#include "qmioe/dir.h"

namespace {

// Reads the entries of an open directory handle into a chain and publishes it as a host list, with
// records released through the destroy callback. Errors and the empty case both leave through one
// helper that returns null.
void destroyMemberItem(QMListItem* item) { qmioeDirectoryMemberListDestroy(item); }

// Since QM_OK can be passed here too, a null list alone does not mean failure; callers have to
// look at *status.
QMList* fail(QMStatus* status, QMStatus failure) {
  *status = failure;
  return nullptr;
}

}  // namespace

QMIOE_API QMList* qmioedirectorymemberlist(IoeDirHandle* handle, QMPool* pool, uint32_t mode, int64_t* count,
                                           QMStatus* status) {
  if (status == nullptr) return nullptr;
  if (count != nullptr) *count = 0;
  if (pool == nullptr || handle == nullptr) return fail(status, IOE_E_FAILED);
  ioe::DirEntryChain chain;
  int64_t made = 0;
  const QMStatus built = ioe::bkioedirectorymemberlist(handle->extension, handle, pool, mode, chain, &made);
  if (built != QM_OK) return fail(status, built);
  // Nothing left to list is no failure, and no list.
  if (made == 0) return fail(status, QM_OK);
  QMList* list = ioe::publishDirEntries(chain, "QMIOE MemberList", destroyMemberItem, status);
  // Set only once the list exists, so a failed publish leaves the 0 stored at entry.
  if (list != nullptr && count != nullptr) *count = made;
  return list;
}

QMIOE_API QMStatus qmioeDirectoryMemberListDestroy(QMListItem* item) {
  if (item != nullptr && item->data != nullptr) ioe::releaseDirEntry(static_cast<IoeDirEntry*>(item->data));
  return QM_OK;
}
