// Record numbers are not turned into byte positions by this engine.
#include "qmioe/file.h"

QMIOE_API QMStatus qmioerecord2position(IoeFile*, const uint64_t*, uint64_t*) { return IOE_E_NOTSUPPORTED; }
