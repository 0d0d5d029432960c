// File information as a host list: "QMIOE Info".
#include "common/attribute_list.h"
#include "posix/fs_status.h"
#include "qmioe/fs.h"

// Publishes file attributes as a host list in the caller's pool, either looked up by name through
// bkioeinfo or taken from a stat result.
QMIOE_API QMList* qmioeinfo(IoeExtension* extension, QMPool* pool, const QMChar* name, uint32_t nameLength,
                            QMStatus* status) {
  return ioe::makeAttributeList(
      pool, IOE_E_FAILED,
      [&](IoeAttribute*** records, uint32_t* count) {
        return bkioeinfo(extension, pool, name, nameLength, records, count);
      },
      "QMIOE Info", qmioeInfoDestroy, status);
}

// Works from a stat the caller already has, with the same list name and destroy callback as
// qmioeinfo.
QMList* ioe::fileInfoList(QMPool* pool, const struct stat& status, QMStatus* result) {
  return makeAttributeList(
      pool, IOE_E_FAILED, [&](IoeAttribute*** records, uint32_t* count) { return fileAttributes(pool, status, records, count); },
      "QMIOE Info", qmioeInfoDestroy, result);
}

QMIOE_API void qmioeInfoDestroy(QMListItem* item) { ioe::destroyAttributeItem(item); }
