// Sizes shared by the layers.
#pragma once

#include <cstdint>

#include "qmioe/qmioe.h"

namespace ioe {

// A path work area: IOE_MAX_PATH characters (or bytes), that is 1023 of text
// and a terminating NUL where one is stored.
inline constexpr uint32_t kPathArea = IOE_MAX_PATH;

}  // namespace ioe
