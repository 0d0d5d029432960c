// What the record layer allocates from the file's pool besides the file:
// the record buffer and the line-end copies; and the record-layer open up to
// the system file, so that an open can do every step that may fail before
// the system file is opened (and possibly created or truncated).
#pragma once

#include "common/owners.h"
#include "qmioe/file.h"

namespace ioe {

// Frees the record buffer and the line-end copies that exist, empties their
// fields.  A table is freed when its first slot holds a sequence.
void releaseRecordMemory(IoeFile* file);

// Holds a file's record memory until release(): at the end of its scope it
// frees whatever the record layer allocated for the file.
using RecordMemory = HostOwner<IoeFile, releaseRecordMemory>;

// The record-layer open without the system file: resets the record state
// (block size, counters, convention row, position 0), builds the line-end
// tables of the variable formats, refuses IOE_OPEN_DIRECT for them and
// allocates the record buffer.  held owns what was made from the start, so
// that a failure, here or in a later step of the caller, frees it.
// IOE_E_BADFLAGS, QM_E_NOMEM or the status of setupCCTable.
QMStatus prepareRecordLayer(IoeFile* file, RecordMemory& held);

}  // namespace ioe
