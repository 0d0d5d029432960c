// UTF-8 as cat and convert handle it in bulk: checked as the host's
// transcoders check it, cut into pieces as the library cuts a converted
// piece, and made from characters straight into an output area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qmioe/host.h"

namespace qmhost_tool {

// Whether bytes[0, count) are well-formed UTF-8 as a transcoder of the host
// takes them: no overlong form, no surrogate, nothing above U+10FFFF, no
// sequence cut by the end.
bool isUtf8(const uint8_t* bytes, size_t count);

// The bytes of the whole characters at the start of a piece of count bytes
// of a longer line: a sequence cut at the end is left out (its lead byte at
// most three bytes back), unless nothing would remain; without a lead byte
// there the count stays as it is.  The library cuts a converted piece so.
size_t wholeUtf8(const uint8_t* bytes, size_t count);

// Writes the UTF-8 of count characters (scalar values) to out, which has
// room for four bytes each; returns the bytes written.
size_t encodeUtf8(const QMChar* text, size_t count, char* out);

// Whether a value is a character: decoding never gives another, but UTF-32
// read as it stands can.
inline bool isCharacter(QMChar c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The index of the first value of text[0, count) that is no character;
// count when all are.
size_t firstNonCharacter(const QMChar* text, size_t count);

}  // namespace qmhost_tool
