// The listings' record builder, chain and publication.
#include "posix/dir_records.h"

#include "common/os_text.h"

namespace ioe {
namespace {

constexpr uint32_t kListAttributes[6] = {2, 0, 1, 0, 0, 0};
// A member's name is at most this many bytes (NAME_MAX), so its QMChar form
// fits a work area of the same number of characters.
constexpr uint32_t kNameArea = 256;

IoeDirEntry* newEntry(QMPool* pool, DirEntryOwner& entry) {
  // Records are not zero-filled; every field gets a defined value here.
  auto* record = static_cast<IoeDirEntry*>(pool->Alloc(pool, sizeof(IoeDirEntry), 0));
  // Nothing has been handed to the caller's owner yet, so there is nothing to undo.
  if (record == nullptr) return nullptr;
  record->name = nullptr;
  record->nameLength = 0;
  record->size = -1;
  record->modTime = -1.0;
  record->auxTime = -1.0;
  record->isDir = 0;
  record->info = nullptr;
  // Kept in the record because releaseDirEntry is given nothing else; the name must therefore come
  // from this same pool.
  record->pool = pool;
  record->next = nullptr;
  // From here the caller's owner releases the record on every early return, which is why name,
  // info and pool are set first. The returned pointer is only borrowed.
  entry = DirEntryOwner(record);
  return record;
}

}  // namespace

void releaseDirEntry(IoeDirEntry* entry) {
  // Read up front, since the record that holds it is freed last.
  QMPool* pool = entry->pool;
  if (entry->name != nullptr) pool->Free(pool, entry->name);
  if (entry->info != nullptr) entry->info->Destroy(entry->info);
  pool->Free(pool, entry);
}

QMStatus makeDirectoryEntry(QMPool* pool, PoolBlock& path, uint32_t pathLength, DirEntryOwner& entry) {
  IoeDirEntry* record = newEntry(pool, entry);
  if (record == nullptr) return QM_E_NOMEM;
  // The block is given up only once a record exists to hold it; after QM_E_NOMEM the caller still
  // owns path.
  record->name = static_cast<QMChar*>(path.release());
  record->nameLength = pathLength;
  record->isDir = 1;
  return QM_OK;
}

QMStatus makeMemberEntry(IoeExtension* extension, const MemberNaming& naming, const DirEntryName& member,
                         DirEntryOwner& entry) {
  IoeDirEntry* record = newEntry(naming.pool, entry);
  if (record == nullptr) return QM_E_NOMEM;
  QMChar converted[kNameArea];
  uint32_t units = 0;
  // Longer names are cut: 300 bytes give 256. The same count serves as the output capacity, which
  // relies on a name never decoding to more characters than it has bytes.
  const uint32_t bytes = member.length < kNameArea ? member.length : kNameArea;
  const QMStatus decoded = decodeText(extension->osDecoder, member.bytes, bytes, converted, bytes, &units);
  if (decoded != QM_OK) return decoded;
  const QMText name{converted, units};
  PoolBlock block;
  uint32_t length = 0;
  if (naming.fullName) {
    const QMStatus joined = joinMemberPath(naming.pool, naming.directory, name, block, length);
    if (joined != QM_OK) return joined;
  } else {
    // The decoded characters sit on the stack and must be copied into the pool to outlive this
    // call.
    block = PoolBlock::alloc(naming.pool, units * kQMCharBytes);
    if (!block) return QM_E_NOMEM;
    for (uint32_t i = 0; i < units; ++i) block.as<QMChar>()[i] = converted[i];
    length = units;
  }
  record->name = static_cast<QMChar*>(block.release());
  record->nameLength = length;
  return QM_OK;
}

DirEntryChain::~DirEntryChain() {
  while (head_ != nullptr) releaseDirEntry(takeFirst());
}

DirEntryChain& DirEntryChain::operator=(DirEntryChain&& other) noexcept {
  // Without this test a self-move would release the very records it is meant to keep.
  if (this != &other) {
    while (head_ != nullptr) releaseDirEntry(takeFirst());
    head_ = std::exchange(other.head_, nullptr);
    tail_ = std::exchange(other.tail_, nullptr);
  }
  return *this;
}

void DirEntryChain::append(DirEntryOwner& entry) {
  IoeDirEntry* record = entry.release();
  // A record taken from another chain still carries its old link, which would lead this chain into
  // foreign records.
  record->next = nullptr;
  if (tail_ != nullptr)
    tail_->next = record;
  else
    head_ = record;
  tail_ = record;
}

IoeDirEntry* DirEntryChain::takeFirst() {
  IoeDirEntry* first = head_;
  // Reads through the head, so the chain must not be empty.
  head_ = first->next;
  // A tail left behind would make the next append write into a record that is no longer in the
  // chain.
  if (head_ == nullptr) tail_ = nullptr;
  return first;
}

QMList* publishDirEntries(DirEntryChain& chain, const char* name, QMListItemDestroy callback, QMStatus* status) {
  QMKernel* kernel = Exported_QMHandle;
  ListOwner list(kernel != nullptr ? kernel->CreateList(kernel, kListAttributes, 0, name) : nullptr);
  if (!list) {
    *status = IOE_E_BADHANDLE;
    return nullptr;
  }
  // Registered before the first item, so a list destroyed halfway can already release what it
  // holds.
  list.get()->SetItemDestroy(list.get(), 0, callback);
  while (chain.head() != nullptr) {
    DirEntryOwner record(chain.takeFirst());
    QMListItem* item = nullptr;
    if (list.get()->AddItem(list.get(), 0, 0, record.get(), &item, nullptr, 0, 0) == 0) {
      // The record and the rest of the chain go with their owners; the
      // list releases the records it holds through the callback.
      *status = IOE_E_FAILED;
      return nullptr;
    }
    // The list owns the record only after AddItem has accepted it; keeping it here as well would
    // free it twice.
    record.release();
  }
  *status = QM_OK;
  return list.release();
}

}  // namespace ioe
