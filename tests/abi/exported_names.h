// Every name the library exports.  Each layer adds its names here as it
// lands; the export test checks that each is a defined dynamic symbol.
#pragma once

namespace qmtest {

inline constexpr const char* kExportedNames[] = {
    // Extension entry.
    "Exported_QMHandle", "qmextent", "qmioe", "qmioegetreqversion", "qmioegetversion", "qmioedestroy", "bkioe",
    "bkioedestroy",
    // Atomics and the lock-free stack.
    "qmAtomicInit", "qmAtomicDestroy", "qmAtomicSet", "qmAtomicAdd", "qmAtomicAnd", "qmAtomicOr",
    "qmAStackPush", "qmAStackPop",
    // Strings and memory.
    "skUnsup", "skStrLen", "skStrTLen", "skStrCpy", "skStrTCpy", "skStrUp", "skMemNot", "skMemTNot",
    "skMemSet", "skMemTSet", "skMemCmp", "skWMemCmp", "skMemCpy", "skMemSCpy", "skMemDup", "skMemScan",
    "skMemNScan", "skMemTNScan", "skMissArray", "qmzspos",
    // Clock, date-time and byte order.
    "bkztod", "qmztime", "qmzdtgmt", "qmzbytrv", "qmztchrv",
};

}  // namespace qmtest
