// The kernel handle handed over before the extension is built.
#include "qmioe/qmioe.h"

QMIOE_API QMKernel* Exported_QMHandle = nullptr;

QMIOE_API void qmextent(QMKernel* kernel) { Exported_QMHandle = kernel; }
