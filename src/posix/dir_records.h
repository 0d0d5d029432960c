// The records of both listings: one builder makes a member's IoeDirEntry,
// a chain owns the records while a listing is built, and one step hands a
// finished chain to a new host list.
#pragma once

#include <cstdint>

#include "common/owners.h"
#include "common/text.h"
#include "posix/dir_stream.h"
#include "qmioe/dir.h"

namespace ioe {

// Releases a record through its pool: its name, its info list, the record.
void releaseDirEntry(IoeDirEntry* entry);

using DirEntryOwner = HostOwner<IoeDirEntry, releaseDirEntry>;

// A new record of pool for a directory's own path (the block `path` of
// pool, adopted on success): isDir 1, size -1, times -1.0.  0 or QM_E_NOMEM.
QMStatus makeDirectoryEntry(QMPool* pool, PoolBlock& path, uint32_t pathLength, DirEntryOwner& entry);

// How a member's record is named.
struct MemberNaming {
  QMPool* pool = nullptr;  // the record and its name come from here
  QMText directory;        // the listed directory's expanded path
  bool fullName = false;   // the name is the member's full path
};

// Makes the record of one member: allocated from naming.pool with next,
// info null, size -1, times -1.0, isDir 0; its name the member's name
// converted with the extension's osDecoder, or its full path (the member's
// name joined to the directory exactly).  0, QM_E_NOMEM, IOE_E_NAMETOOLONG
// or the conversion's status.
QMStatus makeMemberEntry(IoeExtension* extension, const MemberNaming& naming, const DirEntryName& member,
                         DirEntryOwner& entry);

class DirEntryChain;

// Reads stream to its end into chain: one record per member (names that
// begin with "." only when hidden), named as naming says; then
// complete(record, member) adds what the list carries besides the name
// (member: the entry's bytes, valid until the stream's next read).  count
// grows by the records made.  0, or the first failure (IOE_E_SYSTEM for a failed read, or what
// the record's making or complete gave).
template <typename Complete>
QMStatus collectMembers(IoeExtension* extension, DIR* stream, bool hidden, const MemberNaming& naming,
                        DirEntryChain& chain, int64_t& count, Complete complete);

// The records of a listing in order, linked through next; the chain
// releases every record it still holds at the end of its scope.
class DirEntryChain {
 public:
  DirEntryChain() = default;
  DirEntryChain(const DirEntryChain&) = delete;
  DirEntryChain& operator=(const DirEntryChain&) = delete;
  // Takes over the other chain's records, releasing its own first.
  DirEntryChain& operator=(DirEntryChain&& other) noexcept;
  ~DirEntryChain();

  void append(DirEntryOwner& entry);
  IoeDirEntry* head() const { return head_; }
  // Takes the first record out of the chain (its next is kept).
  IoeDirEntry* takeFirst();

 private:
  IoeDirEntry* head_ = nullptr;
  IoeDirEntry* tail_ = nullptr;
};

// Makes the host list `name` (attribute block 2, 0, 1, 0, 0, 0), registers
// callback and adds every record of chain in order.  The list, or null with
// *status IOE_E_BADHANDLE (no kernel, no list) or IOE_E_FAILED (an item the
// host refused: that record and those after it are released, the list is
// destroyed).  The chain is empty afterwards.
QMList* publishDirEntries(DirEntryChain& chain, const char* name, QMListItemDestroy callback, QMStatus* status);

template <typename Complete>
QMStatus collectMembers(IoeExtension* extension, DIR* stream, bool hidden, const MemberNaming& naming,
                        DirEntryChain& chain, int64_t& count, Complete complete) {
  for (;;) {
    DirEntryName member;
    const QMStatus read = readDirEntry(extension, stream, hidden, extension->journal, member);
    if (read == IOE_E_EOF) return QM_OK;
    if (read != QM_OK) return read;
    DirEntryOwner entry;
    QMStatus status = makeMemberEntry(extension, naming, member, entry);
    if (status == QM_OK) status = complete(*entry.get(), member);
    if (status != QM_OK) return status;
    chain.append(entry);
    ++count;
  }
}

}  // namespace ioe
