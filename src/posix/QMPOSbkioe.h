// Start and end of the POSIX layer: the file service qmfio.
#pragma once

#include "qmioe/qmioe.h"

extern "C" {
// Loads qmfio through the kernel into the extension's fio; a missing qmfio
// (or kernel) leaves fio null.  Always 0.
QMIOE_API QMStatus bkioe(IoeExtension* extension);
// Releases fio when it is set.  Always 0.
QMIOE_API QMStatus bkioedestroy(IoeExtension* extension);
}
