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
    // File engine: open and close, record layer, line-end tables, system file access.
    "qmioeopen", "qmioeclose", "qmioeattachjnl", "qmioeposition2record", "qmioerecord2position", "skioe_open",
    "skioe_close", "sk_outbound_cc", "sk_inbound_cc", "setupCCTable", "bkioevec", "bkioe_open", "bkioe_close",
    "bkioe_read", "bkioe_write", "bkioe_flush", "bkioe_note", "bkioe_point", "bkioetruncate", "bkioeposition2byte",
    "bkioebyte2position",
    // Record methods and write buffering.
    "sk_buf_write", "skioe_flush", "skioe_read_var", "skioe_write_var", "skioe_read_rvar", "skioe_write_rvar",
    "skioe_read_bin", "skioe_write_bin", "skioe_read_rbin", "skioe_write_rbin", "skioe_read_stream",
    "skioe_write_stream", "skioe_read_rstream", "skioe_write_rstream",
    // Names and paths: expansion, split and build, system errors, journal forwarders.
    "bkioeexpand_path", "bkioeexpand_path_free", "bkioesplitpath", "bkioesplitpathdestroy", "bkioebuildpath",
    "bkioebuildpathdestroy", "bkioeerror", "qmlMessageToBuf", "qmlMessageToJnl", "qmlStatusToBuf", "qmlStatusToJnl",
    // File-system services: information, existence, remove, rename, make directory.
    "qmioeinfo", "qmioeInfoDestroy", "bkioeinfo", "qmioefsinfo", "qmioeFSInfoDestroy", "bkioefsinfo", "bkioeexist",
    "bkioemakedirectory", "bkioeremove", "bkioerename",
    // Directories: handles, listings, copy.
    "qmioedirectoryopen", "qmioedirectoryclose", "qmioedirectorymemberexist", "bkioereaddir", "bkioeopendir",
    "bkioeclosedir", "qmioedirectorymemberlist", "qmioedirectorylist", "qmioeDirectoryMemberListDestroy",
    "qmioeDirectoryListDestroy", "bkioecopy",
    // Unique names.
    "qmioecreatename",
    // The formatter and its conversions.
    "qmzFormatBuff", "qmzFormatBuffV", "UpTable", "LowTable", "skzfString", "skzfQMString", "skzfIFast", "skzfIMax",
    "skzfDouble", "skzflDouble", "skzfIDblToBuff", "skzfFDblToBuff",
};

// Functions of the system that stay inside the library.
inline constexpr const char* kInternalNames[] = {"bkioeisdir"};

}  // namespace qmtest
