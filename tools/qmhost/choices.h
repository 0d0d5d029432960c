// The named values qmhost's commands share: how a file is opened, its record
// format, its lock and the encodings the reference host converts, and the
// longest record a command may ask for.
#pragma once

#include <cstdint>

#include "options.h"

namespace qmhost_tool {

extern const ChoiceList kAccesses;
extern const ChoiceList kRecordFormats;
extern const ChoiceList kLockModes;
extern const ChoiceList kEncodings;
// The encodings of a text file's side in cat, write and convert: those of
// the library, "default" standing for the locale's character set, and UTF-16
// and UTF-32 whose byte order a mark says.
extern const ChoiceList kTextEncodings;
inline constexpr uint32_t kUtf16Marked = 0xFFFF0016u;
inline constexpr uint32_t kUtf32Marked = 0xFFFF0032u;

// The longest record length whose buffers a 32-bit size can hold: up to
// four bytes a character plus room for a line end.
inline constexpr uint64_t kLineEndRoom = 64;
inline constexpr uint64_t kMaxRecordLength = (UINT32_MAX - kLineEndRoom) / 4;

}  // namespace qmhost_tool
