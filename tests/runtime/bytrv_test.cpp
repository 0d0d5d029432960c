// In-place reversal of bytes and of QMChar units.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qmioe/runtime.h"

namespace {

TEST(ByteOrder, BytrvReversesCountBytesInPlace) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t count;
    std::vector<uint8_t> result;
  };
  // Only the first count bytes take part: five bytes with count 3 become 3, 2, 1, 4, 5. An odd
  // count leaves its middle byte in place.
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, 5, {5, 4, 3, 2, 1}}, {{1, 2}, 2, {2, 1}}, {{1, 2, 3, 4}, 4, {4, 3, 2, 1}},
      {{1, 2, 3, 4, 5}, 3, {3, 2, 1, 4, 5}}, {{1, 2}, 1, {1, 2}}, {{1, 2}, 0, {1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;
    EXPECT_EQ(qmzbytrv(bytes.data(), c.count), QM_OK);
    EXPECT_EQ(bytes, c.result) << c.count;
  }
  // With a count of zero the pointer may be null.
  EXPECT_EQ(qmzbytrv(nullptr, 0), QM_OK);
}

TEST(ByteOrder, TchrvReversesUnitsKeepingTheirBytes) {
  // The bytes within each unit differ, so a reversal by bytes would show: 0x41000102 would turn
  // into 0x02010041 instead of moving whole.
  constexpr QMChar a = 0x41000102, b = 0x42000304, c = 0x43000506, d = 0x44000708;
  struct Case {
    std::vector<QMChar> units;
    uint32_t count;
    std::vector<QMChar> result;
  };
  const Case cases[] = {
      {{a, b, c}, 3, {c, b, a}}, {{a, b, c, d}, 4, {d, c, b, a}}, {{a, b, c}, 2, {b, a, c}}, {{a, b}, 1, {a, b}},
      {{a, b}, 0, {a, b}},
  };
  for (const Case& k : cases) {
    std::vector<QMChar> units = k.units;
    qmztchrv(units.data(), k.count);
    EXPECT_EQ(units, k.result) << k.count;
  }
  qmztchrv(nullptr, 0);
}

}  // namespace
