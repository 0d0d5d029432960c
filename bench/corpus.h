// The text files that the cases of a run read, made on first use and kept
// until the run ends: mixed-script UTF-8 lines, the same lines as UTF-16LE
// and UTF-16BE behind their marks, and a smaller file of the same lines
// with CR LF ends.  QMBENCH_CORPUS_MIB sets the size of the UTF-8 file
// (1024 MiB unless set); the CR LF file is a sixteenth of it.
#pragma once

#include <cstdint>
#include <string>

#include "bench.h"

namespace qmbench {

struct Corpus {
  bool ready = false;
  std::string utf8, utf16le, utf16be, crlf;  // the files' paths
  uint64_t utf8Bytes = 0, utf16Bytes = 0, crlfBytes = 0;
  uint64_t lines = 0;      // lines of each of the three large files
  uint32_t longest = 0;    // characters of the longest line
};

// The corpus, made into the run's temporary folder the first time a case
// asks for it; the sizes are noted under that case's rows.  ready is false
// when it could not be made (a note says why).
const Corpus& corpus(Runner& runner);

// The size setting, in bytes: the one setting for every large input of a run.
uint64_t corpusBytes();

}  // namespace qmbench
