/*
 * Loads qmfio and later releases it, with the extension's fio as the state both calls share.
 */
#include "posix/QMPOSbkioe.h"

#include "common/owners.h"
#include "common/text.h"

namespace {
constexpr ioe::QMLiteral kFioName = "qmfio";
}

QMIOE_API QMStatus bkioe(IoeExtension* extension) {
  QMKernel* kernel = Exported_QMHandle;
  QMExtensionObject* fio =
      kernel != nullptr ? kernel->LoadExtension(kernel, kFioName.chars, kFioName.length(), 0) : nullptr;
  // A failed load is stored as null, which bkioedestroy tests for.
  extension->fio = reinterpret_cast<QMFio*>(fio);
  return QM_OK;
}

QMIOE_API QMStatus bkioedestroy(IoeExtension* extension) {
  if (extension->fio != nullptr) ioe::releaseSibling(extension->fio);
  // A repeated call then releases nothing.
  extension->fio = nullptr;
  return QM_OK;
}
