// The descriptor behind a file, for the operations that work on it.
#pragma once

#include "qmioe/file.h"

namespace ioe {

// A null file, or one whose system file is not open, is no handle to work on.
inline bool hasSystemFile(const IoeFile* file) { return file != nullptr && file->osFile != nullptr; }

// Decides what offset 0 of a file open for writing holds or owes: bomHeld
// when the file begins with its mark (read also where the descriptor is
// write-only); bomPending when a write at offset 0 puts the mark first: the
// file is empty, or holds the mark and the file stands at 0 (atStart) to
// keep it.  A buffered file owes it only standing at 0.  A file whose start
// cannot be read keeps what it knew of it.
void decideMark(IoeFile* file, bool atStart);

}  // namespace ioe
