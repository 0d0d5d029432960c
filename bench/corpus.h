// The text files the benchmarks read, made by the driver (no downloads):
// mixed-script UTF-8 lines of 20 to 200 characters of one to four bytes
// each (ASCII, Latin, Greek, Cyrillic, Devanagari, CJK, emoji), in words of
// 1 to 12 characters of one script each between spaces and punctuation, the same
// lines as UTF-16LE and as UTF-16BE each after its byte-order mark, and a
// file of CR LF lines.  They are made once per run, in one folder under the
// temporary base, and removed at the end.  The UTF-8 file is 1 GiB and the
// CR LF file 64 MiB unless QMBENCH_CORPUS_MIB gives the UTF-8 file's size
// in MiB (the CR LF file is then a sixteenth of it).
#pragma once

#include <cstdint>
#include <string>

namespace qmbench {

struct TextCorpus {
  std::string utf8, utf16le, utf16be, crlf;  // the files' paths
  uint64_t lines = 0;                        // of the UTF-8 file (and of the UTF-16 ones)
  uint64_t utf8Bytes = 0, crlfBytes = 0;
};

// The corpus, made at the first call; null when it could not be made.
const TextCorpus* textCorpus();

}  // namespace qmbench
