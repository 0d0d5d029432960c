// Variable records of the corpus read through the extension, converted into
// QMChar or not, against what a program would otherwise write: fgetws in a
// UTF-8 locale, read(2) with a scan of 16-bit units (and iconv per line),
// getline for CR LF lines.
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bench.h"
#include "corpus.h"
#include "record_files.h"

namespace {

volatile uint64_t sink;

// Reads a UTF-16 file in blocks of blockSize bytes and finds each line end
// unit by unit, skipping the mark; each line's units (without the line end)
// go to perLine.  A line that a block cuts moves to the front of the buffer
// and is completed by the next block.  Returns the lines found.
template <typename PerLine>
uint64_t scanUnits(const std::string& path, size_t blockSize, bool bigEndian, PerLine&& perLine) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  const uint16_t lineEnd = bigEndian ? 0x0A00 : 0x000A;
  const uint16_t mark = bigEndian ? 0xFFFE : 0xFEFF;  // FE FF or FF FE as read on this machine
  const size_t blockUnits = blockSize / 2;
  std::vector<uint16_t> units(2 * blockUnits);
  uint64_t lines = 0;
  size_t held = 0;
  bool first = true;
  for (ssize_t n; (n = ::read(fd, units.data() + held, blockUnits * 2)) > 0;) {
    const size_t count = held + static_cast<size_t>(n) / 2;
    size_t start = 0;
    if (first && units[0] == mark) start = 1;
    first = false;
    for (size_t at = start; at < count; ++at) {
      if (units[at] != lineEnd) continue;
      perLine(units.data() + start, at - start);
      ++lines;
      start = at + 1;
    }
    held = count - start;
    std::memmove(units.data(), units.data() + start, held * 2);
  }
  if (held != 0) {
    perLine(units.data(), held);
    ++lines;
  }
  ::close(fd);
  return lines;
}

}  // namespace

QMBENCH_CASE(text) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  const qmbench::TextCorpus* corpus = qmbench::textCorpus();
  if (corpus == nullptr) {
    runner.note("the text corpus could not be made");
    return;
  }
  runner.note("corpus: " + std::to_string(corpus->utf8Bytes >> 20) + " MiB of mixed-script UTF-8 in " +
              std::to_string(corpus->lines) + " lines, the same lines as UTF-16LE and UTF-16BE after their marks, " +
              std::to_string(corpus->crlfBytes >> 20) + " MiB of ASCII lines with CR LF; page-cached");
  qmbench::Files files(ext);
  // A record of 1024 bytes holds the longest line in every encoding here.
  constexpr uint32_t kRecord = 1024;
  static_assert(kRecord >= 200 * 4);
  auto readOf = [&](const std::string& path, uint32_t fileEncoding, uint32_t dataEncoding) {
    return [&, path, fileEncoding, dataEncoding] {
      IoeFile* file = files.open(path, IOE_ACCESS_INPUT, IOE_RECFM_VARIABLE, kRecord, fileEncoding, dataEncoding);
      if (file == nullptr) return;
      sink = qmbench::readThrough(file, 0);
      file->close(file);
    };
  };
  // Each round reads a whole large file twice: fewer rounds than elsewhere.
  const int rounds = runner.rounds();
  runner.setRounds(std::min(rounds, 5));

  // ---- UTF-8 into QMChar ----
  auto fgetwsRead = [&] {
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    FILE* in = std::fopen(corpus->utf8.c_str(), "r");
    if (in != nullptr) {
      static wchar_t line[kRecord];
      uint64_t total = 0;
      while (std::fgetws(line, kRecord, in) != nullptr) total += std::wcslen(line);
      std::fclose(in);
      sink = total;
    }
    std::setlocale(LC_CTYPE, previous.c_str());
  };
  runner.note("utf-8 to QMChar: ours reads the UTF-8 file as variable records of " + std::to_string(kRecord) +
              " bytes converted to QMChar by the reference host's transcoder; the peer is fgetws into a wchar_t "
              "buffer in the C.UTF-8 locale, with wcslen for each line's length");
  runner.compare("variable read utf-8 to QMChar vs fgetws in C.UTF-8 (per file)", 1,
                 readOf(corpus->utf8, QM_ENC_UTF8, QM_ENC_QMCHAR), fgetwsRead);
  // What the same read costs without the transcoder: the rest is the host's.
  auto memchrRead = [&] { sink = qmbench::memchrLines(corpus->utf8, 8192); };
  runner.compare("variable read utf-8, no conversion, vs read(8192) + memchr (per file)", 1,
                 readOf(corpus->utf8, QM_ENC_UTF8, QM_ENC_UTF8), memchrRead);

  // ---- UTF-16LE into QMChar and as it is ----
  iconv_t cd = iconv_open("WCHAR_T", "UTF-16LE");
  auto iconvPerLine = [&] {
    static wchar_t target[kRecord];
    uint64_t failures = 0;
    sink = scanUnits(corpus->utf16le, 65536, false, [&](const uint16_t* units, size_t count) {
      char* in = reinterpret_cast<char*>(const_cast<uint16_t*>(units));
      size_t inLeft = count * 2;
      char* out = reinterpret_cast<char*>(target);
      size_t outLeft = sizeof target;
      failures += iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1);
    });
    sink = sink + failures;
  };
  runner.note("utf-16le to QMChar: ours as above from the UTF-16LE file; the peer reads 65536-byte blocks, finds "
              "each line end by a loop over 16-bit units and converts each line with one iconv call from UTF-16LE "
              "to WCHAR_T (its direct form, UTF-32LE here)");
  runner.compare("variable read utf-16le to QMChar vs read(65536) + 16-bit scan + iconv per line (per file)", 1,
                 readOf(corpus->utf16le, QM_ENC_UTF16LE, QM_ENC_QMCHAR), iconvPerLine);
  iconv_close(cd);
  auto unitScanOf = [&](const std::string& path, bool bigEndian) {
    return [&, path, bigEndian] { sink = scanUnits(path, 8192, bigEndian, [](const uint16_t*, size_t) {}); };
  };
  runner.note("utf-16 as it is: ours delivers each line as a pointer into its buffer; the peer reads 8192-byte "
              "blocks and finds each line end by a loop over 16-bit units");
  runner.compare("variable read utf-16le, no conversion, vs read(8192) + 16-bit line-end scan (per file)", 1,
                 readOf(corpus->utf16le, QM_ENC_UTF16LE, QM_ENC_UTF16LE), unitScanOf(corpus->utf16le, false));
  runner.compare("variable read utf-16be, no conversion, vs read(8192) + 16-bit line-end scan (per file)", 1,
                 readOf(corpus->utf16be, QM_ENC_UTF16BE, QM_ENC_UTF16BE), unitScanOf(corpus->utf16be, true));

  // ---- CR LF lines ----
  auto getlineCrLf = [&] {
    FILE* in = std::fopen(corpus->crlf.c_str(), "r");
    if (in == nullptr) return;
    char* line = nullptr;
    size_t capacity = 0;
    uint64_t total = 0;
    // The line without its CR LF, as ours delivers it.
    for (ssize_t n; (n = ::getline(&line, &capacity, in)) > 0;)
      total += static_cast<uint64_t>(n) - (n >= 2 && line[n - 2] == '\r' ? 2 : 1);
    std::free(line);
    std::fclose(in);
    sink = total;
  };
  runner.compare("variable read of CR LF lines vs getline, CR dropped (per file)", 1,
                 readOf(corpus->crlf, QM_ENC_UTF8, QM_ENC_UTF8), getlineCrLf);
  runner.setRounds(rounds);
  runner.note("rounds: " + std::to_string(std::min(rounds, 5)) + "; reported without a goal: the utf-8 read without "
              "conversion (its time against the converted read is the transcoder's share), utf-16be, CR LF");
  if (files.failures != 0) runner.note(std::to_string(files.failures) + " opens failed");
}
