// The named values qmhost's commands share: how a file is opened, its record
// format, its lock and the encodings the reference host converts.
#pragma once

#include "options.h"

namespace qmhost_tool {

extern const ChoiceList kAccesses;
extern const ChoiceList kRecordFormats;
extern const ChoiceList kLockModes;
extern const ChoiceList kEncodings;

}  // namespace qmhost_tool
