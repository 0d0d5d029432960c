// The descriptor behind a file, for the operations that work on it.
#pragma once

#include "qmioe/file.h"

namespace ioe {

// A null file, or one whose system file is not open, is no handle to work on.
inline bool hasSystemFile(const IoeFile* file) { return file != nullptr && file->osFile != nullptr; }

}  // namespace ioe
