// A position of this engine is a byte offset.
#include "qmioe/file.h"

QMIOE_API QMStatus bkioeposition2byte(IoeFile*, const uint64_t* position, uint64_t* byteOffset) {
  *byteOffset = *position;
  return QM_OK;
}
