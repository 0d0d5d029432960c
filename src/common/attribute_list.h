// Attribute records and the lists that hand them to the host: the one
// builder behind the file and the file-system information.
//
// AttributeArray owns an array of record pointers and every record in it
// while they are built; the records hold their pool, so that the list's
// item-destroy callback can release each one on its own.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/owners.h"
#include "common/text.h"
#include "qmioe/fs.h"

namespace ioe {

// Releases a record's name, its extra block and the record, on its pool.
inline void releaseAttribute(IoeAttribute* record) {
  QMPool* pool = record->pool;
  if (record->name != nullptr) pool->Free(pool, record->name);
  if (record->extra != nullptr) pool->Free(pool, record->extra);
  pool->Free(pool, record);
}

// The element-destroy callback of both lists: the item's data is a record.
inline void destroyAttributeItem(QMListItem* item) {
  if (item != nullptr && item->data != nullptr) releaseAttribute(static_cast<IoeAttribute*>(item->data));
}

// The six attribute words of both lists.
inline constexpr uint32_t kAttributeListAttributes[6] = {0, 0, 1, 0x20000000, 0, 0};

class AttributeArray {
 public:
  // records[0, count) are complete records owned by the array.
  AttributeArray() = default;
  AttributeArray(const AttributeArray&) = delete;
  AttributeArray& operator=(const AttributeArray&) = delete;
  ~AttributeArray() { reset(); }

  // Takes over an array made by take() (or by bkioeinfo / bkioefsinfo).
  AttributeArray(QMPool* pool, IoeAttribute** records, uint32_t count)
      : array_(pool, records), capacity_(count), count_(records != nullptr ? count : 0) {}

  // Allocates the array of capacity pointers from pool: false when it fails.
  bool allocate(QMPool* pool, uint32_t capacity) {
    reset();
    array_ = PoolBlock::alloc(pool, capacity * static_cast<uint32_t>(sizeof(IoeAttribute*)));
    capacity_ = capacity;
    return static_cast<bool>(array_);
  }

  // Adds a zero-filled record with its own copy of name from the array's
  // pool; null when a block cannot be had (nothing of it is kept then).
  IoeAttribute* add(QMText name, uint32_t valueType, uint32_t attributeId) {
    if (count_ >= capacity_) return nullptr;
    QMPool* pool = array_.pool();
    PoolBlock record = PoolBlock::alloc(pool, sizeof(IoeAttribute), QM_ALLOC_ZERO);
    if (!record) return nullptr;
    PoolBlock nameBlock = PoolBlock::alloc(pool, name.length * static_cast<uint32_t>(sizeof(QMChar)));
    if (!nameBlock) return nullptr;
    std::memcpy(nameBlock.get(), name.data, name.length * sizeof(QMChar));
    auto* attribute = static_cast<IoeAttribute*>(record.release());
    attribute->valueType = valueType;
    attribute->name = static_cast<QMChar*>(nameBlock.release());
    attribute->nameLength = name.length;
    attribute->pool = pool;
    attribute->attributeId = attributeId;
    records()[count_++] = attribute;
    return attribute;
  }

  IoeAttribute** records() const { return array_.as<IoeAttribute*>(); }
  uint32_t count() const { return count_; }

  // Hands the array with its records over to the caller.
  IoeAttribute** take(uint32_t* count) {
    *count = count_;
    count_ = 0;
    return static_cast<IoeAttribute**>(array_.release());
  }

  // Makes the named list of the records keyed by their names.  Each record
  // belongs to the list once it was added; a failed AddItem releases the
  // records not yet added here and the others with the list.  The array is
  // released in every case.  Null on failure, with *status IOE_E_BADHANDLE
  // (no kernel, no list) or IOE_E_FAILED (an AddItem failed).
  QMList* publish(const char* listName, QMListItemDestroy destroyItem, QMStatus* status) {
    QMKernel* kernel = Exported_QMHandle;
    if (kernel == nullptr) return fail(status, IOE_E_BADHANDLE);
    ListOwner list(kernel->CreateList(kernel, kAttributeListAttributes, 0, listName));
    if (!list) return fail(status, IOE_E_BADHANDLE);
    list.get()->SetItemDestroy(list.get(), 0, destroyItem);
    IoeAttribute** all = records();
    uint32_t added = 0;
    for (; added < count_; ++added) {
      IoeAttribute* record = all[added];
      QMListItem* item = nullptr;
      if (list.get()->AddItem(list.get(), 0, 0, record, &item, record->name,
                              record->nameLength * static_cast<uint32_t>(sizeof(QMChar)), 0) == 0)
        break;
    }
    if (added < count_) {
      // The list holds records [0, added); the rest are still the array's.
      dropFirst(added);
      return fail(status, IOE_E_FAILED);
    }
    count_ = 0;
    array_.reset();
    *status = QM_OK;
    return list.release();
  }

  // Releases every record still held, then the array.
  void reset() {
    IoeAttribute** all = records();
    for (uint32_t i = 0; i < count_; ++i) releaseAttribute(all[i]);
    count_ = 0;
    array_.reset();
  }

 private:
  // The first n records belong to someone else now: keep only the rest.
  void dropFirst(uint32_t n) {
    IoeAttribute** all = records();
    for (uint32_t i = n; i < count_; ++i) all[i - n] = all[i];
    count_ -= n;
  }

  QMList* fail(QMStatus* status, QMStatus failure) {
    reset();
    *status = failure;
    return nullptr;
  }

  PoolBlock array_;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
};

// What both information operations do: build the records in pool (null
// gives *status refusal) with build(&records, &count), then hand them to the
// host in the named list, which is returned.  Null on failure with *status
// set (a count of 0 gives IOE_E_FAILED); whatever was built is released.
template <typename Build>
QMList* makeAttributeList(QMPool* pool, QMStatus refusal, Build build, const char* listName,
                          QMListItemDestroy destroyItem, QMStatus* status) {
  QMStatus ignored = QM_OK;
  if (status == nullptr) status = &ignored;
  if (pool == nullptr) {
    *status = refusal;
    return nullptr;
  }
  IoeAttribute** records = nullptr;
  uint32_t count = 0;
  const QMStatus built = build(&records, &count);
  AttributeArray array(pool, records, count);
  if (built != QM_OK || count == 0) {
    *status = built != QM_OK ? built : IOE_E_FAILED;
    return nullptr;
  }
  return array.publish(listName, destroyItem, status);
}

}  // namespace ioe
