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

// Moves the system file's offset as point does, for buffered files too: the
// library's own step back over bytes a direct read took and did not deliver.
// Callers of point are refused on buffered files, whose position the record
// buffer keeps.
QMStatus pointSystemFile(IoeFile* file, uint64_t* position, uint32_t whence);

}  // namespace ioe
