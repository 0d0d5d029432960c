// A byte offset is a position of this engine.
#include "qmioe/file.h"

QMIOE_API QMStatus bkioebyte2position(IoeFile*, const uint64_t* byteOffset, uint64_t* position) {
  *position = *byteOffset;
  return QM_OK;
}
