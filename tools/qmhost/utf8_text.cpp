// UTF-8 checked, cut and made in bulk (utf8_text.h).
#include "utf8_text.h"

#include <cstring>

namespace qmhost_tool {

namespace {

// The well-formed sequences: a lead byte gives the length and the range of
// the second byte, which keeps out overlong forms, surrogates and values
// above U+10FFFF; any further byte is 80..BF.
struct Lead {
  uint8_t length;  // 0: no lead byte
  uint8_t low, high;
};

constexpr Lead leadOf(uint8_t byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte < 0xC2) return {0, 0, 0};
  if (byte < 0xE0) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte < 0xF0) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte < 0xF4) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

constexpr struct LeadTable {
  Lead leads[256];
  constexpr LeadTable() : leads{} {
    for (int byte = 0; byte < 256; ++byte) leads[byte] = leadOf(static_cast<uint8_t>(byte));
  }
} kLeads;

constexpr uint64_t kHighBits = 0x8080808080808080ull;

}  // namespace

bool isUtf8(const uint8_t* bytes, size_t count) {
  size_t at = 0;
  while (at < count) {
    // Eight ASCII bytes at a time.
    if (count - at >= 8) {
      uint64_t word;
      std::memcpy(&word, bytes + at, sizeof word);
      if ((word & kHighBits) == 0) {
        at += 8;
        continue;
      }
    }
    const Lead lead = kLeads.leads[bytes[at]];
    if (lead.length == 1) {
      ++at;
      continue;
    }
    if (lead.length == 0 || count - at < lead.length) return false;
    const uint8_t second = bytes[at + 1];
    if (second < lead.low || second > lead.high) return false;
    for (size_t k = 2; k < lead.length; ++k)
      if ((bytes[at + k] & 0xC0) != 0x80) return false;
    at += lead.length;
  }
  return true;
}

size_t wholeUtf8(const uint8_t* bytes, size_t count) {
  size_t lead = count;
  for (size_t back = 0; back < 4 && lead > 0; ++back) {
    --lead;
    if ((bytes[lead] & 0xC0) != 0x80) break;
  }
  if (lead >= count || (bytes[lead] & 0xC0) == 0x80) return count;
  const uint8_t first = bytes[lead];
  const size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  const size_t whole = lead + length > count ? lead : count;
  return whole == 0 ? count : whole;
}

size_t encodeUtf8(const QMChar* text, size_t count, char* out) {
  char* at = out;
  for (size_t i = 0; i < count; ++i) {
    const QMChar c = text[i];
    if (c < 0x80) {
      *at++ = static_cast<char>(c);
    } else if (c < 0x800) {
      at[0] = static_cast<char>(0xC0 | c >> 6);
      at[1] = static_cast<char>(0x80 | (c & 0x3F));
      at += 2;
    } else if (c < 0x10000) {
      at[0] = static_cast<char>(0xE0 | c >> 12);
      at[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      at[2] = static_cast<char>(0x80 | (c & 0x3F));
      at += 3;
    } else {
      at[0] = static_cast<char>(0xF0 | c >> 18);
      at[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      at[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      at[3] = static_cast<char>(0x80 | (c & 0x3F));
      at += 4;
    }
  }
  return static_cast<size_t>(at - out);
}

size_t firstNonCharacter(const QMChar* text, size_t count) {
  // Blocks are tested without a branch a value, and searched only when one fails.
  constexpr size_t kBlock = 64;
  size_t at = 0;
  for (; count - at >= kBlock; at += kBlock) {
    bool bad = false;
    for (size_t i = at; i < at + kBlock; ++i) bad |= !isCharacter(text[i]);
    if (bad) break;
  }
  for (; at < count; ++at)
    if (!isCharacter(text[at])) return at;
  return count;
}

}  // namespace qmhost_tool
