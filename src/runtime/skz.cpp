// String and memory primitives on bytes and QMChar units.  The C library's
// routines do the work wherever their result is the one these functions
// give; a count of 0 returns before any of them is called, so that memory
// that may be null is never handed to them.
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "qmioe/runtime.h"

static_assert(sizeof(wchar_t) == sizeof(QMChar), "QMChar text is handled by the wide-character routines");

namespace {

const wchar_t* wide(const QMChar* text) { return reinterpret_cast<const wchar_t*>(text); }

uintptr_t address(const void* memory) { return reinterpret_cast<uintptr_t>(memory); }

// The index of the first unit that differs from value, or QM_NOT_FOUND.
template <typename Unit>
uint32_t firstOther(const Unit* units, uint32_t count, Unit value) {
  if (units == nullptr) return QM_NOT_FOUND;
  for (uint32_t i = 0; i < count; ++i)
    if (units[i] != value) return i;
  return QM_NOT_FOUND;
}

// 1 when all count units equal value (and for count 0).  The walk stops at
// the first unit that differs: nothing after it is read, so a run that ends
// before unreadable memory, or a count larger than the memory, is safe.
template <typename Unit>
int32_t allEqual(Unit value, const Unit* units, uint32_t count) {
  return firstOther(units, count, value) == QM_NOT_FOUND ? 1 : 0;
}

}  // namespace

// The stock body of an operation a component does not provide.
QMIOE_API QMStatus skUnsup(void) { return QM_E_UNSUPPORTED; }

// Units before the terminator; 0 for a null string.
QMIOE_API uint32_t skStrLen(const char* string) { return string == nullptr ? 0 : std::strlen(string); }

QMIOE_API uint32_t skStrTLen(const QMChar* string) { return string == nullptr ? 0 : std::wcslen(wide(string)); }

// Copy the source with its terminator to the destination, which may lie
// below the source in the same string.  A null destination is left alone; a
// null source makes the destination empty.
QMIOE_API void skStrCpy(const char* source, char* destination) {
  if (destination == nullptr) return;
  if (source == nullptr) {
    *destination = 0;
    return;
  }
  std::memmove(destination, source, std::strlen(source) + 1);
}

QMIOE_API void skStrTCpy(const QMChar* source, QMChar* destination) {
  if (destination == nullptr) return;
  if (source == nullptr) {
    *destination = 0;
    return;
  }
  std::memmove(destination, source, (std::wcslen(wide(source)) + 1) * sizeof(QMChar));
}

// ASCII a to z become A to Z in exactly count bytes; 0 bytes do not stop it.
QMIOE_API void skStrUp(char* string, uint32_t count) {
  auto* bytes = reinterpret_cast<uint8_t*>(string);
  for (uint32_t i = 0; i < count; ++i)
    if (static_cast<uint8_t>(bytes[i] - 'a') < 26) bytes[i] -= 0x20;
}

// 1 when every one of count units equals value (and for count 0), else 0.
QMIOE_API int32_t skMemNot(uint8_t value, const void* memory, uint32_t count) {
  return allEqual(value, static_cast<const uint8_t*>(memory), count);
}

QMIOE_API int32_t skMemTNot(QMChar value, const QMChar* memory, uint32_t count) {
  return allEqual(value, memory, count);
}

QMIOE_API void skMemSet(void* memory, uint8_t value, uint32_t count) {
  if (count != 0) std::memset(memory, value, count);
}

QMIOE_API void skMemTSet(QMChar* memory, QMChar value, uint32_t count) {
  if (count != 0) std::wmemset(reinterpret_cast<wchar_t*>(memory), static_cast<wchar_t>(value), count);
}

// -1, 0 or +1 by the first differing byte, compared unsigned.
QMIOE_API int32_t skMemCmp(const void* first, const void* second, uint32_t count) {
  if (count == 0) return 0;
  int order = std::memcmp(first, second, count);
  return (order > 0) - (order < 0);
}

// -1, 0 or +1 by the first differing unit: the sign of the 32-bit difference
// first minus second (plain numeric order for units below 2^31).
QMIOE_API int32_t skWMemCmp(const QMChar* first, const QMChar* second, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (first[i] != second[i]) return static_cast<int32_t>(first[i] - second[i]) < 0 ? -1 : 1;
  return 0;
}

// Front to back: a destination inside the source repeats the bytes between
// the two addresses, as a byte-by-byte copy does.
QMIOE_API void skMemCpy(const void* source, void* destination, uint32_t count) {
  if (count == 0) return;
  if (address(destination) > address(source) && address(destination) - address(source) < count) {
    const auto* from = static_cast<const uint8_t*>(source);
    auto* to = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < count; ++i) to[i] = from[i];
    return;
  }
  std::memmove(destination, source, count);
}

// A move: the destination ends up holding what the source held before the
// call, whatever the overlap.  Returns the destination.
QMIOE_API void* skMemSCpy(const void* source, void* destination, uint32_t count) {
  if (count != 0) std::memmove(destination, source, count);
  return destination;
}

// A copy in a new block of the pool (Alloc with flags 0); null for a null
// pool or source, a count of 0 or a failed allocation.
QMIOE_API void* skMemDup(const void* source, uint32_t count, QMPool* pool) {
  if (pool == nullptr || source == nullptr || count == 0) return nullptr;
  void* block = pool->Alloc(pool, count, 0);
  if (block != nullptr) std::memcpy(block, source, count);
  return block;
}

// The index of the first byte equal to value; QM_NOT_FOUND for null memory,
// a count of 0 or no such byte.
QMIOE_API uint32_t skMemScan(const void* memory, uint32_t count, uint8_t value) {
  if (memory == nullptr || count == 0) return QM_NOT_FOUND;
  const void* found = std::memchr(memory, value, count);
  return found == nullptr ? QM_NOT_FOUND : address(found) - address(memory);
}

// The length of the leading run of value; QM_NOT_FOUND for null memory, a
// count of 0 or a run over all count units.
QMIOE_API uint32_t skMemNScan(const void* memory, uint32_t count, uint8_t value) {
  return firstOther(static_cast<const uint8_t*>(memory), count, value);
}

QMIOE_API uint32_t skMemTNScan(const QMChar* memory, uint32_t count, QMChar value) {
  return firstOther(memory, count, value);
}

// 1 when one of count 8-byte floating-point elements is a missing value:
// its two most significant bytes (6 and 7, little-endian) both 0xFF.
QMIOE_API int32_t skMissArray(const void* array, uint32_t count) {
  const auto* element = static_cast<const uint8_t*>(array);
  for (uint32_t i = 0; i < count; ++i, element += 8)
    if (element[6] == 0xFF && element[7] == 0xFF) return 1;
  return 0;
}
