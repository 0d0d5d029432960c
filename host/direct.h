// Direct conversions between character sets whose code units are code
// points one for one: ISO-8859-1 (a byte each) and UTF-32LE (four bytes
// each, no byte-order mark), either way or to itself.  A loop over the
// units gives what iconv(3) gives, status and bytes written alike, at a
// small part of its cost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qmioe/host.h"

namespace qmhost::detail {

// How a character set's code units map to code points; None: not one for
// one, iconv converts.
enum class UnitForm : uint8_t { None, Latin1, Utf32le };

// Converts all of [source, source + length) into at most capacity bytes;
// *written gets the bytes produced.  Units are taken in order: a UTF-32LE
// unit that is no Unicode scalar value, or a cut last unit, is invalid
// input (QM_E_BADPARM) whatever room is left; else a unit with no room
// left fails with QM_E_TRUNCATED; else a code point ISO-8859-1 cannot hold
// is invalid input.  What came before the failing unit is written.
using DirectConvert = QMStatus (*)(const void* source, size_t length, void* target, size_t capacity,
                                   size_t* written);

// The direct conversion between two forms; null when either is None.
DirectConvert directConverter(UnitForm from, UnitForm to);

}  // namespace qmhost::detail
