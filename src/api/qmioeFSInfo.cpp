// File-system information as a host list: "QMIOE FSInfo".
#include "common/attribute_list.h"
#include "qmioe/fs.h"

// Lets makeAttributeList run bkioefsinfo and publish its records, using the extension's own pool;
// a null extension gives a null pool, so it is refused before the lambda runs.
QMIOE_API QMList* qmioefsinfo(IoeExtension* extension, const QMChar* name, uint32_t nameLength, QMStatus* status) {
  return ioe::makeAttributeList(
      extension != nullptr ? extension->pool : nullptr, IOE_E_BADHANDLE,
      [&](IoeAttribute*** records, uint32_t* count) {
        return bkioefsinfo(extension, name, nameLength, records, count);
      },
      "QMIOE FSInfo", qmioeFSInfoDestroy, status);
}

QMIOE_API void qmioeFSInfoDestroy(QMListItem* item) { ioe::destroyAttributeItem(item); }
