// Move-only owners of host resources: each releases what it holds, once, at
// the end of its scope, unless release() has handed it over.  Declared in
// acquisition order, they undo a failed operation in reverse order.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "syscall.h"
#include "qmioe/host.h"

namespace ioe {

// A block of a host pool.
class PoolBlock {
 public:
  PoolBlock() = default;
  PoolBlock(QMPool* pool, void* block) : pool_(pool), block_(block) {}
  // Allocates from the pool; the result is empty when the pool fails.
  static PoolBlock alloc(QMPool* pool, uint32_t size, uint32_t flags = 0) {
    return PoolBlock(pool, pool->Alloc(pool, size, flags));
  }
  PoolBlock(PoolBlock&& other) noexcept : pool_(other.pool_), block_(std::exchange(other.block_, nullptr)) {}
  PoolBlock& operator=(PoolBlock&& other) noexcept {
    if (this != &other) {
      reset();
      pool_ = other.pool_;
      block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
  }
  PoolBlock(const PoolBlock&) = delete;
  PoolBlock& operator=(const PoolBlock&) = delete;
  ~PoolBlock() { reset(); }

  explicit operator bool() const { return block_ != nullptr; }
  void* get() const { return block_; }
  template <typename T>
  T* as() const {
    return static_cast<T*>(block_);
  }
  QMPool* pool() const { return pool_; }
  // Hands the block over to the caller.
  void* release() { return std::exchange(block_, nullptr); }
  void reset() {
    if (block_ != nullptr) pool_->Free(pool_, std::exchange(block_, nullptr));
  }

 private:
  QMPool* pool_ = nullptr;
  void* block_ = nullptr;
};

// The opener's NUL-terminated byte name copied with its NUL into a block of
// pool; a null name leaves copy empty.  0 or QM_E_NOMEM.
inline QMStatus copyName(QMPool* pool, const char* name, PoolBlock& copy) {
  if (name == nullptr) return QM_OK;
  const std::size_t bytes = std::strlen(name) + 1;
  if (bytes > UINT32_MAX) return QM_E_NOMEM;
  copy = PoolBlock::alloc(pool, static_cast<uint32_t>(bytes));
  if (!copy) return QM_E_NOMEM;
  std::memcpy(copy.get(), name, bytes);
  return QM_OK;
}

// Generic owner of a host object released by one call.
template <typename T, auto Releaser>
class HostOwner {
 public:
  HostOwner() = default;
  explicit HostOwner(T* object) : object_(object) {}
  HostOwner(HostOwner&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  HostOwner& operator=(HostOwner&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  HostOwner(const HostOwner&) = delete;
  HostOwner& operator=(const HostOwner&) = delete;
  ~HostOwner() { reset(); }

  explicit operator bool() const { return object_ != nullptr; }
  T* get() const { return object_; }
  T* release() { return std::exchange(object_, nullptr); }
  void reset() {
    if (object_ != nullptr) Releaser(std::exchange(object_, nullptr));
  }

 private:
  T* object_ = nullptr;
};

inline void destroyPool(QMPool* pool) { pool->Destroy(pool); }
inline void destroyLock(QMLock* lock) { lock->Destroy(lock); }
inline void destroyList(QMList* list) { list->Destroy(list); }
inline void destroyTranscoder(QMTranscoder* transcoder) { transcoder->nls->DestroyTranscoder(transcoder); }
inline void releaseExtension(QMExtensionObject* extension) { extension->Release(extension); }
// Releases a sibling extension of its own type (QMFio, QMLink) through the
// head every extension object begins with: the host puts its counting
// release, a function of QMExtensionObject*, into word 2, so calling it
// through the sibling's own member type would call it with the wrong type.
template <typename Sibling>
void releaseSibling(Sibling* sibling) {
  releaseExtension(reinterpret_cast<QMExtensionObject*>(sibling));
}

inline void closeDirectory(DIR* directory) { ::closedir(directory); }

using PoolOwner = HostOwner<QMPool, destroyPool>;
using LockOwner = HostOwner<QMLock, destroyLock>;
using ListOwner = HostOwner<QMList, destroyList>;
using TranscoderOwner = HostOwner<QMTranscoder, destroyTranscoder>;
using ExtensionOwner = HostOwner<QMExtensionObject, releaseExtension>;
// A directory stream; closing it never fails in a way the caller could act on.
using DirectoryOwner = HostOwner<DIR, closeDirectory>;

// A file descriptor, closed once (never retried) unless released.
class DescriptorOwner {
 public:
  DescriptorOwner() = default;
  explicit DescriptorOwner(int fd) : fd_(fd) {}
  DescriptorOwner(DescriptorOwner&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DescriptorOwner& operator=(DescriptorOwner&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  DescriptorOwner(const DescriptorOwner&) = delete;
  DescriptorOwner& operator=(const DescriptorOwner&) = delete;
  ~DescriptorOwner() { reset(); }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) sysClose(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

}  // namespace ioe
