// What the record layer allocates from the file's pool besides the file:
// the record buffer and the line-end copies.
#pragma once

#include "qmioe/file.h"

namespace ioe {

// Frees the record buffer and the line-end copies that exist, empties their
// fields.  A table is freed when its first slot holds a sequence.
void releaseRecordMemory(IoeFile* file);

}  // namespace ioe
