// Where the host's pools, locks, lists and transcoders live.  A destroyed
// object's record is retired, not freed: the last keptRetired records
// retired stay as they were, so that a second Destroy or a use after Destroy
// of one of them finds it and is counted, and an older one is made anew for
// a later object of the kind, so that the arena holds the live objects and
// keptRetired destroyed ones however many were made.  Making one is a reuse
// or a bump within a slab of this arena instead of a malloc of its own.
// A slab's pages are mapped populated, at once, which costs a fraction of
// faulting them in one by one as records are first written.  Slabs double
// in size up to kLargestSlab, so a Host that makes few objects maps little.
// A record not made before is fresh memory, and setting up its 4 KiB pages
// costs more than all else a Create does (some 24 ns per 64 bytes on a virtual
// machine); a huge page of 2 MiB costs a fifth of that, unless the system
// has to find memory for it afresh (a virtual machine whose freed huge
// pages go back to the hypervisor), when it costs more than small pages.
// So a slab of kLargestSlab is mapped the way that was cheaper the last
// time each was timed, and the other way is tried again now and then.
// The caller serialises make, dropLast and retire (the lock of the objects' kind).
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "qmhost/guarded.hpp"

namespace qmhost::detail {

template <typename Object>
class ObjectArena {
  struct Slab {
    Object* objects;
    size_t bytes;  // mapped
    size_t capacity;
    size_t used;
  };

 public:
  // keptRetired: how many retired records stay untouched before one is made anew.
  explicit ObjectArena(size_t keptRetired = 0) : keptRetired_(keptRetired) {}
  ObjectArena(const ObjectArena&) = delete;
  ObjectArena& operator=(const ObjectArena&) = delete;
  ~ObjectArena() {
    for (Slab& slab : slabs_) {
      for (size_t i = 0; i < slab.used; ++i) slab.objects[i].~Object();
      munmap(slab.objects, slab.bytes);
    }
  }

  // A new value-initialised object: the oldest retired record when more
  // than keptRetired wait, else a new one; null when no memory is left (for
  // a slab, or for the list of slabs or of retired records to hold it).
  Object* make() {
    if (waiting_ > keptRetired_) {
      Object* object = retired_[oldest_];
      oldest_ = (oldest_ + 1) % retired_.size();
      --waiting_;
      object->~Object();
      lastReused_ = new (object) Object();
      return lastReused_;
    }
    if (!roomToRetireOneMore()) return nullptr;
    if (slabs_.empty() || slabs_.back().used == slabs_.back().capacity) {
      if (!qmhost::guarded(false, [&] {
            slabs_.reserve(slabs_.size() + 1);
            return true;
          }))
        return nullptr;
      const size_t bytes = slabs_.empty() ? kFirstSlab : std::min(2 * slabs_.back().bytes, kLargestSlab);
      void* memory = mapTimed(bytes);
      if (memory == nullptr) return nullptr;
      slabs_.push_back({static_cast<Object*>(memory), bytes, bytes / sizeof(Object), 0});
      mapped_ += bytes;
    }
    Slab& slab = slabs_.back();
    Object* object = new (&slab.objects[slab.used]) Object();
    ++slab.used;
    ++count_;
    lastReused_ = nullptr;
    return object;
  }

  // Unmakes the object make gave last (one that could not be completed): a
  // new one goes, a reused one waits again as the oldest retired record.
  void dropLast() {
    if (lastReused_ != nullptr) {
      oldest_ = (oldest_ + retired_.size() - 1) % retired_.size();
      retired_[oldest_] = lastReused_;
      ++waiting_;
      lastReused_ = nullptr;
      return;
    }
    Slab& slab = slabs_.back();
    slab.objects[--slab.used].~Object();
    --count_;
  }

  // Takes back the record of a destroyed object, which stays as it is until
  // keptRetired records have been retired after it.  Each record is retired
  // at most once between makes; this never allocates (make keeps the room).
  void retire(Object* object) {
    retired_[(oldest_ + waiting_) % retired_.size()] = object;
    ++waiting_;
  }

  // The object of this arena at address, made (live or retired) or made
  // anew; null for any other address.
  Object* find(const void* address) const {
    const auto* byte = static_cast<const unsigned char*>(address);
    for (const Slab& slab : slabs_) {
      const auto* first = reinterpret_cast<const unsigned char*>(slab.objects);
      if (byte < first || byte >= first + slab.used * sizeof(Object)) continue;
      const size_t offset = static_cast<size_t>(byte - first);
      return offset % sizeof(Object) == 0 ? &slab.objects[offset / sizeof(Object)] : nullptr;
    }
    return nullptr;
  }

  // Records held: every one made, live or retired.
  size_t size() const { return count_; }
  // The memory mapped for them.
  size_t mappedBytes() const { return mapped_; }

  // Visits the objects in the order of their places, which is the order
  // they were made while none is made anew.
  class Iterator {
   public:
    Iterator(const std::vector<Slab>* slabs, size_t slab) : slabs_(slabs), slab_(slab) { skipEmpty(); }
    Object* operator*() const { return &(*slabs_)[slab_].objects[index_]; }
    Iterator& operator++() {
      ++index_;
      skipEmpty();
      return *this;
    }
    bool operator!=(const Iterator& other) const { return slab_ != other.slab_ || index_ != other.index_; }

   private:
    void skipEmpty() {
      while (slab_ < slabs_->size() && index_ == (*slabs_)[slab_].used) {
        ++slab_;
        index_ = 0;
      }
    }
    const std::vector<Slab>* slabs_;
    size_t slab_;
    size_t index_ = 0;
  };
  Iterator begin() const { return Iterator(&slabs_, 0); }
  Iterator end() const { return Iterator(&slabs_, slabs_.size()); }

 private:
  static constexpr size_t kFirstSlab = 16 * 1024;
  static constexpr size_t kLargestSlab = 2 * 1024 * 1024;  // an x86 huge page
  static constexpr unsigned kTryAgain = 8;  // every so many large slabs, the way not chosen
  static_assert(sizeof(Object) <= kFirstSlab);

  // A slab mapped and populated, timed; a large one as a huge page or as
  // small pages, whichever was cheaper per byte when each was last timed.
  // A huge page that cannot be mapped (its aligned mapping asks for twice
  // the address space) leaves the slab to small pages; a failed mapping
  // times nothing.
  void* mapTimed(size_t bytes) {
    bool huge = false;
    if (bytes == kLargestSlab) huge = (++largeSlabs_ % kTryAgain == 0) != (hugeCost_ <= smallCost_);
    const auto start = std::chrono::steady_clock::now();
    void* memory = huge ? mapHuge() : mapSmall(bytes);
    if (memory == nullptr) return huge ? mapSmall(bytes) : nullptr;
    const double perByte = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / bytes;
    (huge ? hugeCost_ : smallCost_) = perByte;
    return memory;
  }
  static void* mapSmall(size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return memory != MAP_FAILED ? memory : nullptr;
  }
  // A slab aligned to its size, asked to be a huge page and populated (the
  // system may give small pages all the same).
  static void* mapHuge() {
    constexpr size_t bytes = kLargestSlab;
    void* mapped = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + bytes - 1) & ~uintptr_t{bytes - 1};
    if (aligned != start) munmap(mapped, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + bytes), start + bytes - aligned);  // at least a page
    void* slab = reinterpret_cast<void*>(aligned);
    madvise(slab, bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    madvise(slab, bytes, MADV_POPULATE_WRITE);
#endif
    return slab;
  }

  // Room in the ring of retired records for every record made, so that
  // retire never allocates: false when it cannot grow.
  bool roomToRetireOneMore() {
    if (retired_.size() > count_) return true;
    std::vector<Object*> larger;
    if (!qmhost::guarded(false, [&] {
          larger.resize(std::max<size_t>(64, 2 * retired_.size()));
          return true;
        }))
      return false;
    for (size_t i = 0; i < waiting_; ++i) larger[i] = retired_[(oldest_ + i) % retired_.size()];
    retired_.swap(larger);
    oldest_ = 0;
    return true;
  }

  std::vector<Slab> slabs_;
  size_t count_ = 0;
  size_t mapped_ = 0;
  // The retired records, oldest first from oldest_, in a ring.
  const size_t keptRetired_;
  std::vector<Object*> retired_;
  size_t oldest_ = 0, waiting_ = 0;
  Object* lastReused_ = nullptr;  // what the last make took from retired_, if it did
  // Seconds per byte of the last slab mapped each way (a huge page is tried
  // first, as it is the cheaper where memory is at hand).
  double smallCost_ = 0, hugeCost_ = 0;
  unsigned largeSlabs_ = 0;
};

}  // namespace qmhost::detail
