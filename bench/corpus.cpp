// Makes the corpus: one block of random lines is encoded once in each form
// and written as often as the size asks, so that making a GiB costs little
// more than writing it.
#include "corpus.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace qmbench {
namespace {

// Runs of characters of one script: ASCII (1 byte in UTF-8), Greek and
// Cyrillic (2), Devanagari and CJK (3), emoji and CJK extension B (4, a
// surrogate pair in UTF-16).  Weights make about 40 % of the words ASCII.
struct Script {
  char32_t first, last;
  uint32_t weight;
};
constexpr Script kScripts[] = {
    {U'a', U'z', 8}, {0x0391, 0x03C9, 2}, {0x0410, 0x044F, 2}, {0x0905, 0x0939, 2},
    {0x4E00, 0x9FA5, 3}, {0x1F600, 0x1F64F, 2}, {0x20000, 0x2A6DF, 1},
};
constexpr size_t kBlockBytes = size_t{4} << 20;  // of UTF-8 per block of lines

std::u32string randomLine(std::mt19937& random) {
  uint32_t total = 0;
  for (const Script& script : kScripts) total += script.weight;
  const uint32_t length = 20 + random() % 181;
  std::u32string line;
  while (line.size() < length) {
    uint32_t pick = random() % total;
    const Script* script = kScripts;
    while (pick >= script->weight) pick -= script++->weight;
    for (uint32_t word = 1 + random() % 10; word > 0 && line.size() < length; --word)
      line += static_cast<char32_t>(script->first + random() % (script->last - script->first + 1));
    if (line.size() < length) line += U' ';
  }
  return line;
}

void putUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void putUtf16(std::string& out, char32_t c, bool bigEndian) {
  auto unit = [&](uint32_t u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  if (c >= 0x10000) {
    unit(0xD800 + ((c - 0x10000) >> 10));
    unit(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    unit(c);
  }
}

// Writes head once, then block `times` times; false when a write fails.
bool writeFile(const std::string& path, const std::string& head, const std::string& block, uint64_t times) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool done = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
  for (uint64_t i = 0; done && i < times; ++i)
    done = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  return ::close(fd) == 0 && done;
}

std::unique_ptr<TempFolder>& folder() {
  static std::unique_ptr<TempFolder> made;
  return made;
}

Corpus make(Runner& runner) {
  Corpus made;
  folder() = std::make_unique<TempFolder>("corpus");
  const std::string& where = folder()->path;
  if (where.empty()) {
    runner.note("corpus: no temporary folder");
    return made;
  }
  std::mt19937 random(18);
  std::string utf8, utf16le, utf16be, crlf;
  uint64_t blockLines = 0;
  while (utf8.size() < kBlockBytes) {
    const std::u32string line = randomLine(random);
    made.longest = std::max(made.longest, static_cast<uint32_t>(line.size()));
    const size_t start = utf8.size();
    for (char32_t c : line) {
      putUtf8(utf8, c);
      putUtf16(utf16le, c, false);
      putUtf16(utf16be, c, true);
    }
    crlf.append(utf8, start, std::string::npos);
    utf8 += '\n';
    crlf += "\r\n";
    putUtf16(utf16le, U'\n', false);
    putUtf16(utf16be, U'\n', true);
    ++blockLines;
  }
  const uint64_t times = (corpusBytes() + utf8.size() - 1) / utf8.size();
  const uint64_t crlfTimes = (times + 15) / 16;
  made.utf8 = where + "/utf8";
  made.utf16le = where + "/utf16le";
  made.utf16be = where + "/utf16be";
  made.crlf = where + "/crlf";
  if (!writeFile(made.utf8, "", utf8, times) || !writeFile(made.utf16le, "\xFF\xFE", utf16le, times) ||
      !writeFile(made.utf16be, "\xFE\xFF", utf16be, times) || !writeFile(made.crlf, "", crlf, crlfTimes)) {
    runner.note("corpus: the files could not be written in " + where);
    return made;
  }
  made.utf8Bytes = utf8.size() * times;
  made.utf16Bytes = utf16le.size() * times + 2;
  made.crlfBytes = crlf.size() * crlfTimes;
  made.lines = blockLines * times;
  made.ready = true;
  runner.note("corpus: " + std::to_string(made.utf8Bytes >> 20) + " MiB of UTF-8 in " + std::to_string(made.lines) +
              " lines of 20-" + std::to_string(made.longest) +
              " characters (ASCII, Greek, Cyrillic, Devanagari, CJK, emoji, CJK extension B); " +
              std::to_string(made.utf16Bytes >> 20) + " MiB each as UTF-16LE and UTF-16BE with marks; " +
              std::to_string(made.crlfBytes >> 20) + " MiB of the lines with CR LF; page-cached");
  return made;
}

}  // namespace

uint64_t corpusBytes() {
  const char* mib = std::getenv("QMBENCH_CORPUS_MIB");
  const long long value = mib != nullptr ? std::atoll(mib) : 0;
  return static_cast<uint64_t>(value > 0 ? value : 1024) << 20;
}

const Corpus& corpus(Runner& runner) {
  static const Corpus made = make(runner);
  return made;
}

}  // namespace qmbench
