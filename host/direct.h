// Direct conversions, in place of iconv(3) where the host has its own:
// between character sets whose code units are code points one for one,
// ISO-8859-1 (a byte each) and UTF-32LE (four bytes each, no byte-order
// mark), either way or to itself; and between UTF-32LE (QMChar text) and
// UTF-8, UTF-16LE, UTF-16BE and UTF-32BE, either way (unicode.cpp).  Each
// gives what iconv gives, status and bytes written alike, at a small part
// of its cost, with no state and no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qmioe/host.h"

namespace qmhost::detail {

// The form of a character set's code units: one for one with code points
// (Latin1, Utf32le), a Unicode form, or None: iconv converts.
enum class UnitForm : uint8_t { None, Latin1, Utf32le, Utf8, Utf16le, Utf16be, Utf32be };

// Converts all of [source, source + length) into at most capacity bytes;
// *written gets the bytes produced.  Units are taken in order: a UTF-32LE
// unit that is no Unicode scalar value, or a cut last unit, is invalid
// input (QM_E_BADPARM) whatever room is left; else a unit with no room
// left fails with QM_E_TRUNCATED; else a code point ISO-8859-1 cannot hold
// is invalid input.  What came before the failing unit is written.
using DirectConvert = QMStatus (*)(const void* source, size_t length, void* target, size_t capacity,
                                   size_t* written);

// The direct conversion between two forms; null where the host has none.
DirectConvert directConverter(UnitForm from, UnitForm to);

// The conversion between UTF-32LE and another Unicode form; null for any
// other pair.
DirectConvert unicodeConverter(UnitForm from, UnitForm to);

}  // namespace qmhost::detail
