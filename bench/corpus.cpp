#include "corpus.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "bench.h"

namespace qmbench {
namespace {

// Ranges of code points the words of a line are drawn from, by weight:
// each word is a run of characters of one range, as real mixed-script text
// has them.
struct Script {
  uint32_t first, last;
  unsigned weight;
};
constexpr Script kScripts[] = {
    {'a', 'z', 40},         {'0', '9', 4},          {0xC0, 0xFF, 6},        // ASCII, Latin-1
    {0x391, 0x3C9, 8},      {0x410, 0x44F, 8},                              // Greek, Cyrillic
    {0x905, 0x939, 6},      {0x4E00, 0x9FFF, 10},   {0xAC00, 0xD7A3, 4},    // Devanagari, CJK, Hangul
    {0x1F600, 0x1F64F, 3},  {0x20000, 0x2A6DF, 1},                          // emoji, CJK extension B
};
// What ends a word: mostly a space, sometimes punctuation and a space.
constexpr char32_t kWordEnds[] = {U' ', U' ', U' ', U' ', U' ', U' ', U',', U'.', U';', U'\u3001'};

void putUtf8(std::vector<unsigned char>& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<unsigned char>(c));
  } else if (c < 0x800) {
    out.insert(out.end(), {static_cast<unsigned char>(0xC0 | c >> 6), static_cast<unsigned char>(0x80 | (c & 0x3F))});
  } else if (c < 0x10000) {
    out.insert(out.end(), {static_cast<unsigned char>(0xE0 | c >> 12),
                           static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)),
                           static_cast<unsigned char>(0x80 | (c & 0x3F))});
  } else {
    out.insert(out.end(), {static_cast<unsigned char>(0xF0 | c >> 18),
                           static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F)),
                           static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)),
                           static_cast<unsigned char>(0x80 | (c & 0x3F))});
  }
}

void putUnit16(std::vector<unsigned char>& out, uint32_t unit, bool big) {
  const auto high = static_cast<unsigned char>(unit >> 8), low = static_cast<unsigned char>(unit);
  out.insert(out.end(), big ? std::initializer_list<unsigned char>{high, low} : std::initializer_list<unsigned char>{low, high});
}

void putUtf16(std::vector<unsigned char>& out, uint32_t c, bool big) {
  if (c < 0x10000) {
    putUnit16(out, c, big);
  } else {
    putUnit16(out, 0xD800 + ((c - 0x10000) >> 10), big);
    putUnit16(out, 0xDC00 + ((c - 0x10000) & 0x3FF), big);
  }
}

struct File {
  FILE* stream;
  explicit File(const std::string& path) : stream(std::fopen(path.c_str(), "wb")) {}
  ~File() {
    if (stream != nullptr) std::fclose(stream);
  }
  bool put(const std::vector<unsigned char>& bytes) {
    return stream != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  }
  bool close() {
    const bool closed = stream != nullptr && std::fclose(stream) == 0;
    stream = nullptr;
    return closed;
  }
};

bool make(TextCorpus& corpus, const std::string& folder, uint64_t utf8Bytes) {
  corpus.utf8 = folder + "/mixed.utf8";
  corpus.utf16le = folder + "/mixed.utf16le";
  corpus.utf16be = folder + "/mixed.utf16be";
  corpus.crlf = folder + "/lines.crlf";
  File utf8(corpus.utf8), le(corpus.utf16le), be(corpus.utf16be), crlf(corpus.crlf);
  std::vector<unsigned char> a, b, c;
  putUtf16(b, 0xFEFF, false);
  putUtf16(c, 0xFEFF, true);
  unsigned total = 0;
  for (const Script& script : kScripts) total += script.weight;
  std::mt19937 random(2027);
  while (corpus.utf8Bytes < utf8Bytes) {
    const unsigned length = 20 + random() % 181;
    const size_t before = a.size();
    auto put = [&](uint32_t cp) {
      putUtf8(a, cp);
      putUtf16(b, cp, false);
      putUtf16(c, cp, true);
    };
    // Words of 1 to 12 characters of one script each, the script drawn
    // anew for every word, until the line has its length (the last word cut there).
    for (unsigned i = 0; i < length;) {
      unsigned pick = random() % total;
      const Script* script = kScripts;
      while (pick >= script->weight) pick -= script++->weight;
      for (unsigned word = 1 + random() % 12; word != 0 && i < length; --word, ++i)
        put(script->first + random() % (script->last - script->first + 1));
      if (i < length) {
        put(kWordEnds[random() % std::size(kWordEnds)]);
        ++i;
      }
    }
    putUtf8(a, '\n');
    putUtf16(b, '\n', false);
    putUtf16(c, '\n', true);
    ++corpus.lines;
    corpus.utf8Bytes += a.size() - before;
    if (a.size() >= (1 << 20) || corpus.utf8Bytes >= utf8Bytes) {
      if (!utf8.put(a) || !le.put(b) || !be.put(c)) return false;
      a.clear(), b.clear(), c.clear();
    }
  }
  // CR LF lines of ASCII words, 10 to 120 bytes.
  std::vector<unsigned char> line;
  while (corpus.crlfBytes < utf8Bytes / 16) {
    line.clear();
    const unsigned length = 10 + random() % 111;
    for (unsigned i = 0; i < length; ++i) line.push_back(random() % 6 == 0 ? ' ' : static_cast<unsigned char>('a' + random() % 26));
    line.insert(line.end(), {'\r', '\n'});
    if (!crlf.put(line)) return false;
    corpus.crlfBytes += line.size();
  }
  return utf8.close() && le.close() && be.close() && crlf.close();
}

}  // namespace

const TextCorpus* textCorpus() {
  static std::unique_ptr<TempFolder> folder;
  static std::unique_ptr<TextCorpus> corpus;
  static bool tried = false;
  if (tried) return corpus.get();
  tried = true;
  const char* mib = std::getenv("QMBENCH_CORPUS_MIB");
  const uint64_t bytes = (mib != nullptr && std::atoi(mib) > 0 ? std::atoi(mib) : 1024) * (uint64_t{1} << 20);
  folder = std::make_unique<TempFolder>("corpus");
  corpus = std::make_unique<TextCorpus>();
  if (folder->path.empty() || !make(*corpus, folder->path, bytes)) corpus.reset();
  return corpus.get();
}

}  // namespace qmbench
