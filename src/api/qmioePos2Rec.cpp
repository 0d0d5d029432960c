// Byte positions are not turned into record numbers by this engine.
#include "qmioe/file.h"

QMIOE_API QMStatus qmioeposition2record(IoeFile*, const uint64_t*, uint64_t*) { return IOE_E_NOTSUPPORTED; }
