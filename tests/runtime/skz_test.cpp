// The string and memory primitives: units, argument orders, results and the
// pointers each one checks.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qmioe/runtime.h"

namespace {

// An address that faults when read: a function that must not touch memory
// gets this instead of a null pointer.
template <typename T>
const T* unreadable() {
  // The address is not null, so a null check does not catch it, and it is a multiple of 4, so it
  // is aligned for a QMChar too.
  return reinterpret_cast<const T*>(uintptr_t{16});
}

TEST(Skz, UnsupReportsUnsupported) { EXPECT_EQ(skUnsup(), QM_E_UNSUPPORTED); }

TEST(Skz, StrLenCountsBytesBeforeTheTerminator) {
  // A null pointer counts as an empty string.
  EXPECT_EQ(skStrLen(nullptr), 0u);
  EXPECT_EQ(skStrLen(""), 0u);
  EXPECT_EQ(skStrLen("abc"), 3u);
  EXPECT_EQ(skStrLen("ab\0cd"), 2u);
  // Bytes with the top bit set are ordinary characters and do not end the string.
  EXPECT_EQ(skStrLen("\xFF\x80"), 2u);
}

TEST(Skz, StrTLenCountsUnitsBeforeTheTerminator) {
  // Only a unit that is zero in all 32 bits ends the string. The low byte of 0x80000000 and of
  // 0x100 is zero, so a byte-wise test would stop at 2 instead of 4.
  const QMChar text[] = {'a', 0xFFFFFFFF, 0x80000000, 0x100, 0, 'b', 0};
  EXPECT_EQ(skStrTLen(nullptr), 0u);
  EXPECT_EQ(skStrTLen(text + 4), 0u);
  EXPECT_EQ(skStrTLen(text), 4u);
  EXPECT_EQ(skStrTLen(text + 5), 1u);
}

TEST(Skz, StrCpyCopiesSourceFirstWithTerminatorOnly) {
  char destination[8];
  // The fill makes any byte written after the terminator visible. The comparison takes all 8 bytes
  // because the terminator would otherwise hide the rest.
  std::memset(destination, 'x', sizeof destination);
  skStrCpy("abc", destination);
  EXPECT_EQ(std::string(destination, sizeof destination), std::string("abc\0xxxx", 8));

  std::memset(destination, 'x', sizeof destination);
  // A null source is copied as an empty string: one terminator is written and nothing else.
  skStrCpy(nullptr, destination);
  EXPECT_EQ(std::string(destination, sizeof destination), std::string("\0xxxxxxx", 8));

  skStrCpy(unreadable<char>(), nullptr);  // neither read nor written
}

TEST(Skz, StrCpyShiftsAStringDownInPlace) {
  char text[] = "./name";
  // The regions overlap, and the copy works because it runs front to back: each byte is read
  // before the write position, two bytes behind, reaches it.
  skStrCpy(text + 2, text);
  EXPECT_STREQ(text, "name");
}

TEST(Skz, StrTCpyCopiesUnitsWithTerminatorOnly) {
  const QMChar source[] = {'a', 0xFFFFFFFF, 'c', 0};
  std::array<QMChar, 6> destination;
  destination.fill(0x55);
  skStrTCpy(source, destination.data());
  EXPECT_EQ(destination, (std::array<QMChar, 6>{'a', 0xFFFFFFFF, 'c', 0, 0x55, 0x55}));

  destination.fill(0x55);
  skStrTCpy(nullptr, destination.data());
  EXPECT_EQ(destination, (std::array<QMChar, 6>{0, 0x55, 0x55, 0x55, 0x55, 0x55}));

  skStrTCpy(unreadable<QMChar>(), nullptr);

  // The shift by one unit writes a, b and 0 over the first three places. The last 0 is the
  // source's own terminator, left where it was.
  std::array<QMChar, 4> text{'.', 'a', 'b', 0};
  skStrTCpy(text.data() + 1, text.data());
  EXPECT_EQ(text, (std::array<QMChar, 4>{'a', 'b', 0, 0}));
}

TEST(Skz, StrUpMapsAsciiLettersInExactlyCountBytes) {
  struct Case {
    std::string text;
    uint32_t count;
    std::string result;
  };
  // The count sets the range, not a terminator, so letters after an embedded zero are mapped too.
  // The characters just outside a to z, the backquote and the brace, stay, as do bytes above 0x7F.
  const Case cases[] = {
      {std::string("ab\0cd", 5), 5, std::string("AB\0CD", 5)},
      {"abcd", 0, "abcd"},
      {"abcd", 3, "ABCd"},
      {"`az{@AZ[", 8, "`AZ{@AZ["},
      {"\xE1\xFA\x81q", 4, "\xE1\xFA\x81Q"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    skStrUp(text.data(), c.count);
    EXPECT_EQ(text, c.result) << c.text;
  }
  skStrUp(nullptr, 0);
}

// A case over a run of bytes: the memory, the count, the value sought and
// the result.
struct ByteCase {
  const char* bytes;
  uint32_t count;
  // A plain char may be signed, so the tests cast it to uint8_t before the call: '\xFF' is then
  // sought as 255.
  char value;
  uint32_t result;
};

TEST(Skz, MemNotTellsWhetherEveryUnitEqualsTheValue) {
  // The result is 1 when the whole run equals the value, which includes an empty run, and 0 as
  // soon as one byte differs. Only count bytes matter: "abab" with count 1 gives 1.
  const ByteCase cases[] = {
      {nullptr, 0, 'a', 1}, {"aaab", 4, 'a', 0}, {"aaaa", 4, 'a', 1},        {"baaa", 4, 'a', 0},
      {"abab", 1, 'a', 1},  {"b", 1, 'a', 0},    {"\xFF\xFF", 2, '\xFF', 1},
  };
  for (const ByteCase& c : cases)
    EXPECT_EQ(static_cast<uint32_t>(skMemNot(static_cast<uint8_t>(c.value), c.bytes, c.count)), c.result)
        << "case " << &c - cases;

  // 0x120 has the same low byte as 0x20, so the comparison must cover the whole unit.
  const QMChar units[] = {0x20, 0x20, 0x20, 0x120};
  EXPECT_EQ(skMemTNot(0x20, nullptr, 0), 1);
  EXPECT_EQ(skMemTNot(0x20, units, 3), 1);
  EXPECT_EQ(skMemTNot(0x20, units, 4), 0);
  EXPECT_EQ(skMemTNot(0x120, units, 1), 0);
  EXPECT_EQ(skMemTNot(0x120, units + 3, 1), 1);
}

// Two pages, the second unreadable; units placed at the end of the first
// are followed by memory that faults when read.
class GuardedPage {
 public:
  GuardedPage() : size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* map = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(map, MAP_FAILED);
    base_ = static_cast<uint8_t*>(map);
    // Removing all access from the second page turns a read of even one byte past the first into a
    // fault, which stops the test program.
    EXPECT_EQ(mprotect(base_ + size_, size_, PROT_NONE), 0);
  }
  ~GuardedPage() { munmap(base_, 2 * size_); }
  // The object owns its mapping; a copy would unmap the same pages a second time.
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;
  // The last bytes of the readable page, filled with the given ones.
  template <typename Unit>
  Unit* endWith(const std::vector<Unit>& units) {
    // The subtraction counts in units: with a 4096-byte page, three QMChar units start at byte
    // 4084. A later call writes over the same end of the page, so an earlier result is good only
    // until then.
    Unit* at = reinterpret_cast<Unit*>(base_ + size_) - units.size();
    std::memcpy(at, units.data(), units.size() * sizeof(Unit));
    return at;
  }

 private:
  size_t size_;
  uint8_t* base_ = nullptr;
};

// The walk stops at the first differing unit: a count that runs into an
// unreadable page, or far beyond the memory (2^30 units and more, where a
// byte count of the run would wrap), is never read past the difference.
TEST(Skz, MemNotStopsAtTheFirstDifferingUnit) {
  GuardedPage page;
  struct Case {
    std::vector<uint8_t> tail;  // the last bytes before the unreadable page
    uint32_t count;
  };
  // Each run holds a byte other than 'a' before the page ends, so the answer is known without
  // touching the next page, even with the largest 32-bit count.
  const Case byteCases[] = {
      {{'a', 'b'}, 4096}, {{'a', 'a', 'a', 'b'}, 1u << 20}, {{'a', 'a', 'a', 'a', 'a', 'a', 'a', 'x'}, 64},
      {{'b', 'a', 'a'}, 3}, {{'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'b'}, 0xFFFFFFFFu},
  };
  for (const Case& c : byteCases)
    EXPECT_EQ(skMemNot('a', page.endWith(c.tail), c.count), 0) << "case " << &c - byteCases;
  // Equal up to the page's end with the count ending there: 1, nothing beyond read.
  EXPECT_EQ(skMemNot('a', page.endWith(std::vector<uint8_t>(16, 'a')), 16), 1);

  struct UnitCase {
    std::vector<QMChar> tail;
    uint32_t count;
  };
  // A byte count kept in 32 bits would wrap here. For 2^30 + 2 units, (count - 1) * 4 is 2^32 + 4
  // and would shrink to 4, so the difference in the eighth unit would be missed.
  const UnitCase unitCases[] = {
      {{0x20, 0x21}, 4096},
      {{0x20, 0x20, 0x120}, (1u << 30) + 1},  // (count - 1) * 4 is 2^32
      {{0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x0}, (1u << 30) + 2},
      {{0x20, 0x20, 0x120}, 0xFFFFFFFFu},
      {{0x20, 0x120, 0x20}, 3},
  };
  for (const UnitCase& c : unitCases)
    EXPECT_EQ(skMemTNot(0x20, page.endWith(c.tail), c.count), 0) << "case " << &c - unitCases;
  EXPECT_EQ(skMemTNot(0x20, page.endWith(std::vector<QMChar>(16, 0x20)), 16), 1);
}

TEST(Skz, MemSetFillsExactlyCountUnits) {
  std::array<uint8_t, 6> bytes{};
  // The zero bytes on both sides stay zero only if the fill starts and stops exactly where told.
  skMemSet(bytes.data() + 1, 0xAB, 4);
  EXPECT_EQ(bytes, (std::array<uint8_t, 6>{0, 0xAB, 0xAB, 0xAB, 0xAB, 0}));
  skMemSet(nullptr, 0xAB, 0);

  std::array<QMChar, 5> units{};
  // The four bytes of the value all differ, which shows that the whole unit is repeated and not
  // just its low byte.
  skMemTSet(units.data() + 1, 0x89ABCDEF, 3);
  EXPECT_EQ(units, (std::array<QMChar, 5>{0, 0x89ABCDEF, 0x89ABCDEF, 0x89ABCDEF, 0}));
  skMemTSet(nullptr, 1, 0);
}

TEST(Skz, MemCmpOrdersBytesUnsigned) {
  struct Case {
    std::vector<uint8_t> first, second;
    uint32_t count;
    int32_t result;
  };
  // The results are exactly -1, 0 and 1, and the first difference decides: in {1, 9, 0} against
  // {1, 2, 0xFF} the 9 wins over the 2 and the last byte no longer counts.
  const Case cases[] = {
      {{0x80}, {0x7F}, 1, 1},       {{0x7F}, {0x80}, 1, -1},      {{0x00}, {0xFF}, 1, -1},
      {{1, 2, 3}, {1, 2, 3}, 3, 0}, {{1, 2, 9}, {1, 2, 3}, 2, 0}, {{1, 9, 0}, {1, 2, 0xFF}, 3, 1},
      {{5, 0}, {6, 0xFF}, 2, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(skMemCmp(c.first.data(), c.second.data(), c.count), c.result);
  EXPECT_EQ(skMemCmp(nullptr, nullptr, 0), 0);
}

TEST(Skz, WMemCmpOrdersUnitsByTheSignOfTheirDifference) {
  struct Case {
    std::vector<QMChar> first, second;
    uint32_t count;
    int32_t result;
  };
  // The difference wraps at 32 bits: 0 - 0xFFFFFFFF is 1, so the result is 1. Both 0x80000000 - 0
  // and 0 - 0x80000000 give 0x80000000, which is negative, so swapping the arguments does not flip
  // the sign there.
  const Case cases[] = {
      {{1}, {2}, 1, -1},
      {{0x10FFFF}, {0x41}, 1, 1},
      {{5, 1}, {5, 0}, 2, 1},
      {{5, 1}, {5, 0}, 1, 0},
      {{7, 8, 9}, {7, 8, 9}, 3, 0},
      // Beyond 2^31 the sign of the 32-bit difference decides, not the
      // numeric order of the units.
      {{0x80000000}, {0}, 1, -1},
      {{0}, {0x80000000}, 1, -1},
      {{0x7FFFFFFF}, {0x80000000}, 1, -1},
      {{0xFFFFFFFF}, {0}, 1, -1},
      {{0}, {0xFFFFFFFF}, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(skWMemCmp(c.first.data(), c.second.data(), c.count), c.result) << std::hex << c.first[0];
  EXPECT_EQ(skWMemCmp(nullptr, nullptr, 0), 0);
}

TEST(Skz, MemCpyCopiesSourceFirstFrontToBack) {
  const char source[] = "abcdef";
  char destination[8];
  std::memset(destination, 'x', sizeof destination);
  skMemCpy(source, destination, 6);
  EXPECT_EQ(std::string(destination, 8), "abcdefxx");
  skMemCpy(nullptr, nullptr, 0);

  // A destination one byte above its source repeats the first byte.
  char run[] = "abcdef";
  // Each byte written is the source of the next one, so the 'a' spreads to the end. A move that
  // allowed for overlap would give "aabcde" instead.
  skMemCpy(run, run + 1, 5);
  EXPECT_STREQ(run, "aaaaaa");
  char pairs[] = "abcdefg";
  // At a distance of two the first pair repeats in the same way, which rules out copying in steps
  // wider than the distance.
  skMemCpy(pairs, pairs + 2, 5);
  EXPECT_STREQ(pairs, "abababa");
  char down[] = "abcdef";
  // Moving down is harmless front to back; the final f stays because only five bytes are written.
  skMemCpy(down + 1, down, 5);
  EXPECT_STREQ(down, "bcdeff");
}

// A move over every placement of a 10-byte run against its destination in
// one buffer: the destination ends up with what the source held.
TEST(Skz, MemSCpyMovesOverlappingRegions) {
  constexpr int kCount = 10;
  constexpr int kBase = 12;
  // The source covers bytes 12 to 21 of 36. The destination starts anywhere from 0 to 24 and ends
  // at 33 at the latest, so all placements fit: apart on either side, overlapping both ways, and
  // exactly on the source.
  for (int distance = -kBase; distance <= kBase; ++distance) {
    std::array<uint8_t, 3 * kBase> buffer;
    // Every byte gets its own value, 1 to 36, so a byte taken from the wrong place or written
    // outside the destination shows.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i + 1);
    std::array<uint8_t, 3 * kBase> expected = buffer;
    std::memmove(expected.data() + kBase + distance, expected.data() + kBase, kCount);
    uint8_t* destination = buffer.data() + kBase + distance;
    // The return value is the destination, also when the count is zero and the source is null, as
    // checked below.
    EXPECT_EQ(skMemSCpy(buffer.data() + kBase, destination, kCount), destination);
    EXPECT_EQ(buffer, expected) << "distance " << distance;
  }
  uint8_t target = 0;
  EXPECT_EQ(skMemSCpy(nullptr, &target, 0), &target);
}

// A pool of the test's own: it records the requests and hands out one block.
struct TestPool {
  // The pool must stay the first member: of() casts the QMPool pointer that the allocator receives
  // back to the TestPool around it.
  QMPool pool{};
  int allocations = 0;
  uint32_t size = 0;
  // This starts away from 0 so that a 0 found later proves the allocator was called with it.
  uint32_t flags = 0xFFFFFFFF;
  alignas(8) uint8_t block[32] = {};

  static TestPool& of(QMPool* pool) { return *reinterpret_cast<TestPool*>(pool); }
  static void* alloc(QMPool* pool, uint32_t size, uint32_t flags) {
    TestPool& self = of(pool);
    ++self.allocations;
    self.size = size;
    self.flags = flags;
    // Every request that fits gets the same block, so a second allocation would overwrite the
    // first. More than 32 bytes gives null.
    return size <= sizeof self.block ? self.block : nullptr;
  }
  static void* failingAlloc(QMPool* pool, uint32_t, uint32_t) {
    ++of(pool).allocations;
    return nullptr;
  }
  explicit TestPool(void* (*allocator)(QMPool*, uint32_t, uint32_t)) { pool.Alloc = allocator; }
};

TEST(Skz, MemDupCopiesIntoABlockOfThePool) {
  TestPool pool(TestPool::alloc);
  const uint8_t source[] = {0, 1, 0xFE, 0xFF, 7};
  void* copy = skMemDup(source, sizeof source, &pool.pool);
  EXPECT_EQ(copy, pool.block);
  EXPECT_EQ(pool.allocations, 1);
  EXPECT_EQ(pool.size, sizeof source);
  EXPECT_EQ(pool.flags, 0u);
  EXPECT_EQ(std::memcmp(pool.block, source, sizeof source), 0);
}

TEST(Skz, MemDupGivesNullWithoutPoolSourceCountOrBlock) {
  const uint8_t source[] = {1, 2, 3};
  TestPool pool(TestPool::alloc);
  // A missing pool, a missing source or a zero count gives null before the pool is asked, which is
  // why the allocation count below is still 0.
  EXPECT_EQ(skMemDup(source, 3, nullptr), nullptr);
  EXPECT_EQ(skMemDup(nullptr, 3, &pool.pool), nullptr);
  EXPECT_EQ(skMemDup(source, 0, &pool.pool), nullptr);
  EXPECT_EQ(pool.allocations, 0);

  TestPool failing(TestPool::failingAlloc);
  // When the pool has no block the result is null after one request, with no second try.
  EXPECT_EQ(skMemDup(source, 3, &failing.pool), nullptr);
  EXPECT_EQ(failing.allocations, 1);
}

TEST(Skz, MemScanFindsTheFirstEqualByte) {
  // The first match wins, and index 0 is a real result, so callers must compare with QM_NOT_FOUND
  // and not with zero. A byte beyond the count is not found, and a null pointer is accepted even
  // with a count of 3.
  const ByteCase cases[] = {
      {"abc", 3, 'c', 2},
      {"abc", 3, 'z', QM_NOT_FOUND},
      {"abca", 4, 'a', 0},
      {"abc", 2, 'c', QM_NOT_FOUND},
      {"a\xFF\xFF", 3, '\xFF', 1},
      {"abc", 0, 'a', QM_NOT_FOUND},
      {nullptr, 3, 'a', QM_NOT_FOUND},
  };
  for (const ByteCase& c : cases)
    EXPECT_EQ(skMemScan(c.bytes, c.count, static_cast<uint8_t>(c.value)), c.result) << "case " << &c - cases;
  EXPECT_EQ(skMemScan(unreadable<char>(), 0, 'a'), QM_NOT_FOUND);
}

TEST(Skz, MemNScanFindsTheEndOfTheLeadingRun) {
  // The result is the index of the first byte that differs from the value, so "   x" gives 3. A
  // run that is equal throughout gives QM_NOT_FOUND, not its length.
  const ByteCase cases[] = {
      {"   x", 4, ' ', 3},
      {"    ", 4, ' ', QM_NOT_FOUND},
      {"x   ", 4, ' ', 0},
      {"   x", 3, ' ', QM_NOT_FOUND},
      {"\xFF\xFF\x7F", 3, '\xFF', 2},
      {" ", 0, ' ', QM_NOT_FOUND},
      {nullptr, 4, ' ', QM_NOT_FOUND},
  };
  for (const ByteCase& c : cases)
    EXPECT_EQ(skMemNScan(c.bytes, c.count, static_cast<uint8_t>(c.value)), c.result) << "case " << &c - cases;
  EXPECT_EQ(skMemNScan(unreadable<char>(), 0, ' '), QM_NOT_FOUND);

  const QMChar units[] = {0x3000, 0x3000, 0x20, 0x3000};
  EXPECT_EQ(skMemTNScan(units, 4, 0x3000), 2u);
  EXPECT_EQ(skMemTNScan(units, 2, 0x3000), QM_NOT_FOUND);
  EXPECT_EQ(skMemTNScan(units, 4, 0x20), 0u);
  EXPECT_EQ(skMemTNScan(units, 0, 0x3000), QM_NOT_FOUND);
  EXPECT_EQ(skMemTNScan(nullptr, 4, 0x3000), QM_NOT_FOUND);
}

TEST(Skz, MissArrayFindsAnElementWithTwoTopBytesFF) {
  // Element bytes 6 and 7 set per case; the rest is an ordinary value.
  struct Case {
    std::vector<std::array<uint8_t, 2>> tops;
    uint32_t count;
    int32_t result;
  };
  // Both top bytes of an element must be FF; one alone is not enough. The case with three elements
  // and a count of 2 has its only match outside the count, so the result is 0.
  const Case cases[] = {
      {{{0xFF, 0xFF}}, 1, 1},
      {{{0xFE, 0xFF}}, 1, 0},
      {{{0xFF, 0xFE}}, 1, 0},
      {{{0xF8, 0xFF}}, 1, 0},  // a quiet NaN is not the missing value
      {{{0xF0, 0x3F}, {0xFF, 0xFF}}, 2, 1},
      {{{0xF0, 0x3F}, {0xF0, 0x3F}, {0xFF, 0xFF}}, 2, 0},
      {{{0xFF, 0xFF}}, 0, 0},
  };
  for (const Case& c : cases) {
    // The other six bytes of each element hold 0x11, so the result cannot depend on them being
    // zero or FF.
    std::vector<uint8_t> array(8 * c.tops.size(), 0x11);
    for (size_t i = 0; i < c.tops.size(); ++i) {
      array[8 * i + 6] = c.tops[i][0];
      array[8 * i + 7] = c.tops[i][1];
    }
    EXPECT_EQ(skMissArray(array.data(), c.count), c.result) << c.tops.size() << " " << c.count;
  }
  EXPECT_EQ(skMissArray(nullptr, 0), 0);
}

TEST(Skz, SposFindsACharacterAmongLengthUnits) {
  const QMChar text[] = {'a', 'b', 'c', 'b', 0xFFFFFFFF};
  struct Case {
    int32_t length;
    QMChar character;
    uint32_t result;
  };
  // 'b' stands at 1 and 3 and the lower index is returned. With a length of 2 the 'c' at index 2
  // is out of reach.
  const Case cases[] = {
      {5, 'b', 1},
      {5, 'c', 2},
      {2, 'c', QM_NOT_FOUND},
      {5, 'z', QM_NOT_FOUND},
      {5, 0xFFFFFFFF, 4},
      {0, 'a', QM_NOT_FOUND},
  };
  for (const Case& c : cases) EXPECT_EQ(qmzspos(text, c.length, c.character), c.result) << c.length;
  EXPECT_EQ(qmzspos(nullptr, 5, 'a'), QM_NOT_FOUND);
  // The length is signed, and a negative one finds nothing without reading the text. Taken as
  // unsigned, -1 would become a huge count and the read would fault.
  EXPECT_EQ(qmzspos(unreadable<QMChar>(), -1, 'a'), QM_NOT_FOUND);
  EXPECT_EQ(qmzspos(unreadable<QMChar>(), INT32_MIN, 'a'), QM_NOT_FOUND);
}

}  // namespace
