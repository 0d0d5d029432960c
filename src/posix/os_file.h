// The descriptor behind a file, for the operations that work on it.
#pragma once

#include "qmioe/file.h"

namespace ioe {

// A null file, or one whose system file is not open, is no handle to work on.
inline bool hasSystemFile(const IoeFile* file) { return file != nullptr && file->osFile != nullptr; }

// Decides what offset 0 of a file open for writing holds: bomPending when
// the file is empty (the mark is owed), bomHeld when it begins with its
// mark.  A file whose start cannot be read keeps what it knew of it.
void decideMark(IoeFile* file);

}  // namespace ioe
