// Where the host's pools, locks and lists live.  Their records are kept
// until the Host goes, so that a second Destroy or a use after Destroy finds
// them; making one is a bump within a slab of this arena instead of a malloc
// of its own, and the slabs hold them in creation order for the accounting.
// A slab's pages are mapped populated, at once, which costs a fraction of
// faulting them in one by one as records are first written.  Slabs double
// in size up to kLargestSlab, so a Host that makes few objects maps little.
// The caller serialises make (the State's lock).
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace qmhost::detail {

template <typename Object>
class ObjectArena {
  struct Slab {
    Object* objects;
    size_t capacity;
    size_t used;
  };

 public:
  ObjectArena() = default;
  ObjectArena(const ObjectArena&) = delete;
  ObjectArena& operator=(const ObjectArena&) = delete;
  ~ObjectArena() {
    for (Slab& slab : slabs_) {
      for (size_t i = 0; i < slab.used; ++i) slab.objects[i].~Object();
      munmap(slab.objects, slab.capacity * sizeof(Object));
    }
  }

  // A new value-initialised object; null when no memory is left.
  Object* make() {
    if (slabs_.empty() || slabs_.back().used == slabs_.back().capacity) {
      const size_t bytes = slabs_.empty() ? kFirstSlab : std::min(2 * slabBytes(slabs_.back()), kLargestSlab);
      void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (memory == MAP_FAILED) return nullptr;
      slabs_.push_back({static_cast<Object*>(memory), bytes / sizeof(Object), 0});
    }
    Slab& slab = slabs_.back();
    Object* object = new (&slab.objects[slab.used]) Object();
    ++slab.used;
    ++count_;
    return object;
  }

  // Unmakes the object make gave last (one that could not be completed).
  void dropLast() {
    Slab& slab = slabs_.back();
    slab.objects[--slab.used].~Object();
    --count_;
  }

  size_t size() const { return count_; }

  // Visits the objects in creation order.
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
  static constexpr size_t kLargestSlab = 1024 * 1024;
  static_assert(sizeof(Object) <= kFirstSlab);
  static size_t slabBytes(const Slab& slab) { return slab.capacity * sizeof(Object); }

  std::vector<Slab> slabs_;
  size_t count_ = 0;
};

}  // namespace qmhost::detail
