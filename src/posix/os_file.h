// The descriptor behind a file, for the operations that work on it.
#pragma once

#include "qmioe/file.h"

namespace ioe {

// A null file, or one whose system file is not open, is no handle to work on.
inline bool hasSystemFile(const IoeFile* file) { return file != nullptr && file->osFile != nullptr; }

// Decides what offset 0 of a file open for writing holds or owes: bomHeld
// when the file begins with its mark; bomPending when a write at the
// current position, standing at 0 (atStart), puts the mark first: the file
// is empty, or holds the mark and keeps it.  A file whose start cannot be
// read (write-only) keeps what it knew of it.
void decideMark(IoeFile* file, bool atStart);

}  // namespace ioe
