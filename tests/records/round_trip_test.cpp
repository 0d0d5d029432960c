// Random text written through every text writer and read back through every
// reader, over the product of the options: file encoding, conversion, record
// format, buffering, record length, mark, line end.  Each cell reads back
// exactly what it wrote, or stops at a refusal that its options explain.
// A failing cell is shrunk to its fewest and shortest lines and the smallest
// such cell is printed.
#include <iconv.h>

#include <optional>
#include <random>
#include <sstream>

#include "records/records_fixture.h"

namespace {

using qmtest::OpenOptions;
using qmtest::Piece;

// A file encoding as the host names it, and its code unit.
struct Encoding {
  uint32_t number;
  const char* osCharset;  // for encoding 62: the host's operating-system encoding
  const char* charset;    // for iconv(3)
  uint32_t unit;
  bool marked;
  bool singleByte;
};

constexpr Encoding kEncodings[] = {
    {QM_ENC_UTF8, nullptr, "UTF-8", 1, true, false},
    {QM_ENC_UTF16BE, nullptr, "UTF-16BE", 2, true, false},
    {QM_ENC_UTF16LE, nullptr, "UTF-16LE", 2, true, false},
    {QM_ENC_UTF32BE, nullptr, "UTF-32BE", 4, true, false},
    {QM_ENC_QMCHAR, nullptr, "UTF-32LE", 4, true, false},
    {21, nullptr, "ISO-8859-15", 1, false, true},
    {22, nullptr, "CP1252", 1, false, true},
    {23, nullptr, "IBM1047", 1, false, true},
    {QM_ENC_OS, "ISO-8859-1", "ISO-8859-1", 1, false, true},
    // A host whose operating-system encoding takes several bytes a character.
    {QM_ENC_OS, "UTF-8", "UTF-8", 1, false, false},
};

// How a file is written or read: unbuffered, buffered, or buffered with
// IOE_OPEN_DIRECT (which the variable format refuses at the open).
enum class Access { Direct, Buffered, BufferedDirect };
constexpr Access kAccesses[] = {Access::Direct, Access::Buffered, Access::BufferedDirect};
const char* nameOf(Access access) {
  return access == Access::Direct ? "direct" : access == Access::Buffered ? "buffered" : "buffered+DIRECT";
}

constexpr uint32_t kRecordLengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 13, 8191, 8192, 8193};

struct Cell {
  const Encoding* encoding;
  bool converted;  // written and read as QMChar text, else as the file's bytes
  uint32_t format;
  Access writer, reader;
  uint32_t recordLength;
  bool mark;
  bool crlf;  // variable records end in CR LF

  std::string describe() const {
    std::ostringstream out;
    out << "encoding " << encoding->number << " (" << encoding->charset << ")"
        << (converted ? " from QMChar" : " unconverted") << ", "
        << (format == IOE_RECFM_VARIABLE ? "variable" : "stream") << ", writer " << nameOf(writer) << ", reader "
        << nameOf(reader) << ", record length " << recordLength << (mark ? ", mark" : ", no mark")
        << (format == IOE_RECFM_VARIABLE ? (crlf ? ", CR LF" : ", LF") : "");
    return out.str();
  }
};

std::string encodeWith(const char* charset, const std::u32string& text) {
  iconv_t cd = iconv_open(charset, "UTF-32LE");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
  std::string out(text.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  size_t inLeft = text.size() * 4;
  char* to = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &to, &outLeft), static_cast<size_t>(-1)) << charset;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// Random characters the encoding holds: ASCII, the rest of the BMP and
// every supplementary plane for the UTF encodings; a few letters beyond
// ASCII that all the single-byte sets hold.  Never a line end, a CR or
// U+FEFF, which a read takes as a mark wherever it begins.  Text read as
// bytes in units of several bytes is also kept free of the bytes FE and FF,
// so that a read that begins inside a unit never meets a mark either.
bool holdsMarkByte(char32_t c, uint32_t unit) {
  auto marky = [](uint32_t value) {
    for (; value != 0; value >>= 8)
      if ((value & 0xFF) >= 0xFE) return true;
    return false;
  };
  if (unit == 4 || c < 0x10000) return marky(c);
  const uint32_t v = c - 0x10000;
  return marky(0xD800 + (v >> 10)) || marky(0xDC00 + (v & 0x3FF));
}

class TextSource {
 public:
  explicit TextSource(uint32_t seed) : random_(seed) {}

  std::u32string line(const Encoding& encoding, bool unaligned, size_t length) {
    std::u32string text;
    while (text.size() < length) {
      char32_t c = next(encoding);
      if (unaligned && holdsMarkByte(c, encoding.unit)) continue;
      text += c;
    }
    return text;
  }

 private:
  char32_t next(const Encoding& encoding) {
    const uint32_t kind = random_() % 8;
    if (encoding.singleByte) {
      static constexpr char32_t kLetters[] = {U'\u00E9', U'\u00FC', U'\u00DF', U'\u00F1', U'\u00C4', U'\t'};
      return kind < 6 ? static_cast<char32_t>(' ' + random_() % 95) : kLetters[random_() % std::size(kLetters)];
    }
    if (kind < 4) return static_cast<char32_t>(' ' + random_() % 95);
    if (kind < 6) {
      for (;;) {
        auto c = static_cast<char32_t>(0x80 + random_() % (0x10000 - 0x80));
        if ((c < 0xD800 || c > 0xDFFF) && c != 0xFEFF) return c;
      }
    }
    return static_cast<char32_t>(0x10000 + random_() % 0x100000);
  }
  std::mt19937 random_;
};

// The lines of one cell: lengths around the record length, and short ones.
std::vector<std::u32string> makeLines(const Cell& cell, uint32_t seed) {
  TextSource source(seed);
  std::mt19937 random(seed);
  const size_t r = cell.recordLength;
  std::vector<size_t> lengths = {0, 1, r, r + 1, r < 100 ? 2 * r + 3 : r + 2, random() % 6, r > 0 ? r - 1 : 2};
  std::shuffle(lengths.begin(), lengths.end(), random);
  std::vector<std::u32string> lines;
  const bool unaligned = !cell.converted && cell.format == IOE_RECFM_STREAM;
  for (size_t length : lengths) lines.push_back(source.line(*cell.encoding, unaligned, length));
  return lines;
}

class RoundTripTest : public qmtest::RecordsTest {
 protected:
  OpenOptions optionsOf(const Cell& cell, Access access, uint32_t accessMode) const {
    uint32_t flags = IOE_OPEN_OSPATH;
    if (!cell.mark) flags |= IOE_OPEN_NOBOM;
    if (access == Access::BufferedDirect) flags |= IOE_OPEN_DIRECT;
    return {.access = accessMode, .recordFormat = cell.format, .buffered = access == Access::Direct ? 0u : 1u,
            .recordLength = cell.recordLength, .fileEncoding = cell.encoding->number,
            .dataEncoding = cell.converted ? QM_ENC_QMCHAR : cell.encoding->number, .optionFlags = flags};
  }

  // The bytes a caller hands over and gets back for text.
  std::string callerBytes(const Cell& cell, const std::u32string& text) const {
    return cell.converted ? qmtest::qmBytes(text) : encodeWith(cell.encoding->charset, text);
  }
  size_t fileBytes(const Cell& cell, const std::u32string& text) const {
    return encodeWith(cell.encoding->charset, text).size();
  }

  // Runs one cell; a description of what went wrong, or nothing.
  std::optional<std::string> run(const Cell& cell, const std::vector<std::u32string>& lines) {
    const std::string name = path("cell");
    ::unlink(name.c_str());
    std::vector<std::u32string> written;
    if (auto failed = write(cell, name, lines, written)) return failed;
    if (cell.format == IOE_RECFM_VARIABLE && cell.writer == Access::BufferedDirect) return std::nullopt;
    return cell.format == IOE_RECFM_VARIABLE ? readLines(cell, name, written) : readStream(cell, name, written);
  }

  // Writes the lines (variable) or the text in chunks of at most a record
  // length of characters (stream).  A writer may refuse only what is longer
  // than the record length; `written` gets what it took.
  std::optional<std::string> write(const Cell& cell, const std::string& name,
                                   const std::vector<std::u32string>& lines, std::vector<std::u32string>& written) {
    QMStatus status = 0;
    IoeFile* file = open(name, optionsOf(cell, cell.writer, IOE_ACCESS_OUTPUT), &status);
    const bool variable = cell.format == IOE_RECFM_VARIABLE;
    if (variable && cell.writer == Access::BufferedDirect) {
      if (file != nullptr || status != IOE_E_BADFLAGS) return "a variable file opens with IOE_OPEN_DIRECT";
      return std::nullopt;
    }
    if (file == nullptr) return std::string("the writer's open failed: ") + ioe_status_name(status);
    const uint32_t r = cell.recordLength;
    for (const std::u32string& line : lines) {
      if (variable) {
        const std::u32string record = cell.crlf ? line + U"\r" : line;
        const std::string bytes = callerBytes(cell, record);
        status = file->write(file, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, nullptr);
        const size_t size = cell.converted ? record.size() : bytes.size();
        if (status == QM_OK) {
          written.push_back(line);
        } else if (size <= r || (status != IOE_E_RECTOOLONG && status != QM_E_TRUNCATED)) {
          file->close(file);
          return "writing a record of " + std::to_string(size) + " gave " + ioe_status_name(status);
        }
        continue;
      }
      const size_t step = r == 0 ? 1 : r;
      for (size_t at = 0; at < line.size(); at += step) {
        const std::u32string chunk = line.substr(at, step);
        const std::string bytes = callerBytes(cell, chunk);
        status = file->write(file, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, nullptr);
        if (status == QM_OK) {
          written.push_back(chunk);
        } else if (!(r == 0 && cell.converted && status == QM_E_TRUNCATED)) {
          file->close(file);
          return "writing " + std::to_string(bytes.size()) + " bytes gave " + ioe_status_name(status);
        }
      }
    }
    if ((status = file->close(file)) != QM_OK) return std::string("the writer's close gave ") + ioe_status_name(status);
    return std::nullopt;
  }

  IoeFile* openReader(const Cell& cell, const std::string& name, std::optional<std::string>& failed) {
    QMStatus status = 0;
    IoeFile* file = open(name, optionsOf(cell, cell.reader, IOE_ACCESS_INPUT), &status);
    if (cell.format == IOE_RECFM_VARIABLE && cell.reader == Access::BufferedDirect) {
      if (file != nullptr || status != IOE_E_BADFLAGS) failed = "a variable file opens with IOE_OPEN_DIRECT";
      if (file != nullptr) file->close(file);
      return nullptr;
    }
    if (file == nullptr) failed = std::string("the reader's open failed: ") + ioe_status_name(status);
    return file;
  }

  // The largest converted piece of a line holds the record length in whole
  // units, at least one unit; a stream read the record length.  A character
  // longer than that cannot be delivered.
  bool tooWide(const Cell& cell, const std::u32string& rest) const {
    if (!cell.converted || rest.empty()) return false;
    const uint32_t unit = cell.encoding->unit;
    const uint32_t r = cell.recordLength;
    const uint32_t room = cell.format == IOE_RECFM_STREAM ? r : std::max(r - r % unit, unit);
    return fileBytes(cell, rest.substr(0, 1)) > room;
  }

  std::optional<std::string> readLines(const Cell& cell, const std::string& name,
                                       const std::vector<std::u32string>& lines) {
    std::optional<std::string> failed;
    IoeFile* file = openReader(cell, name, failed);
    if (file == nullptr) return failed;
    size_t index = 0;
    std::string line;
    // Every read delivers something or ends the record or the file.
    const size_t limit = 64 + 4 * qmtest::fileSize(name);
    bool ended = false;
    for (size_t call = 0; call < limit && !failed && !ended; ++call) {
      Piece piece = readOnce(file);
      std::ostringstream where;
      where << "read " << call << ", line " << index << ": " << piece;
      if (piece.status == IOE_E_EOF) {
        if (index != lines.size() || !line.empty()) failed = where.str() + ": the file ended early";
        ended = true;
        continue;
      }
      if (!ioe_status_ok(piece.status)) {
        const bool left = index < lines.size();
        const std::u32string rest =
            left ? lines[index].substr(std::min(lines[index].size(), charsOf(cell, line))) : U"";
        const bool refused = cell.recordLength == 0 && piece.status == IOE_E_RECTOOLONG && left &&
                             line.empty() && !lines[index].empty();
        const bool wide = piece.status == QM_E_BADPARM && tooWide(cell, rest);
        if (!refused && !wide) failed = where.str() + ": no refusal was due";
        ended = true;
        continue;
      }
      line += piece.bytes;
      if (piece.status == QM_OK) {
        if (index >= lines.size())
          failed = where.str() + ": a record past the last";
        else if (line != callerBytes(cell, lines[index]))
          failed = where.str() + ": the line read back differs";
        ++index;
        line.clear();
      }
    }
    if (!failed && !ended) failed = "the reads did not end";
    file->close(file);
    return failed;
  }

  // Characters in the caller's bytes of a line read so far.
  size_t charsOf(const Cell& cell, const std::string& bytes) const {
    if (cell.converted) return bytes.size() / 4;
    iconv_t cd = iconv_open("UTF-32LE", cell.encoding->charset);
    std::string out(bytes.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    return (out.size() - outLeft) / 4;
  }

  // Stream text read back in requests of a record length: the bytes of
  // the file, or for the caller's own buffer with conversion room for them
  // in QMChar.
  std::optional<std::string> readStream(const Cell& cell, const std::string& name,
                                        const std::vector<std::u32string>& chunks) {
    std::optional<std::string> failed;
    IoeFile* file = openReader(cell, name, failed);
    if (file == nullptr) return failed;
    std::u32string text;
    for (const std::u32string& chunk : chunks) text += chunk;
    const std::string expected = callerBytes(cell, text);
    const bool ownBuffer = cell.reader == Access::BufferedDirect;
    // Into the caller's own buffer unconverted, a request is not bounded by
    // the record length.
    const uint32_t r = cell.recordLength;
    const uint32_t ask = !ownBuffer ? r : cell.converted ? 4 * r + 4 : std::max(r, 1u);
    std::vector<char> buffer(ask + 16);
    std::string got;
    const size_t limit = 64 + 4 * qmtest::fileSize(name);
    bool ended = false;
    for (size_t call = 0; call < limit && !failed && !ended; ++call) {
      Piece piece = readOnce(file, ask, ownBuffer ? buffer.data() : nullptr);
      std::ostringstream where;
      where << "read " << call << " of " << ask << " after " << got.size() << " bytes: " << piece;
      if (piece.status == IOE_E_EOF) {
        if (got != expected) failed = where.str() + ": the text read back differs";
        ended = true;
        continue;
      }
      if (!ioe_status_ok(piece.status)) {
        const std::u32string rest = text.substr(std::min(text.size(), charsOf(cell, got)));
        const bool refused = cell.recordLength == 0 && piece.status == IOE_E_RECTOOLONG && !rest.empty();
        const bool wide = piece.status == QM_E_BADPARM && tooWide(cell, rest);
        if (!refused && !wide) failed = where.str() + ": no refusal was due";
        ended = true;
        continue;
      }
      got += piece.bytes;
      if (expected.compare(0, got.size(), got) != 0) failed = where.str() + ": the text read back differs";
    }
    if (!failed && !ended) failed = "the reads did not end";
    file->close(file);
    return failed;
  }

  // Drops lines, then shortens them, while the cell still fails.
  std::vector<std::u32string> shrink(const Cell& cell, std::vector<std::u32string> lines) {
    for (size_t i = 0; i < lines.size();) {
      std::vector<std::u32string> fewer = lines;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
      if (run(cell, fewer)) lines = fewer; else ++i;
    }
    for (std::u32string& line : lines) {
      while (!line.empty()) {
        const std::u32string kept = line;
        line.pop_back();
        if (!run(cell, lines)) {
          line = kept;
          break;
        }
      }
    }
    return lines;
  }
};

std::string show(const std::vector<std::u32string>& lines) {
  std::ostringstream out;
  for (const std::u32string& line : lines) {
    out << "\n  \"";
    for (char32_t c : line) {
      if (c >= 0x20 && c < 0x7F && c != '\\') out << static_cast<char>(c);
      else out << "\\u{" << std::hex << static_cast<uint32_t>(c) << std::dec << "}";
    }
    out << "\"";
  }
  return out.str();
}

TEST_F(RoundTripTest, EveryWriterAndReaderOverEveryOption) {
  struct Failure {
    Cell cell;
    std::vector<std::u32string> lines;
    std::string what;
    size_t size() const {
      size_t chars = 0;
      for (const auto& line : lines) chars += line.size();
      return cell.recordLength * 64 + chars + lines.size();
    }
  };
  std::optional<Failure> smallest;
  size_t failing = 0, cells = 0;
  uint32_t seed = 1;
  for (const Encoding& encoding : kEncodings) {
    ASSERT_TRUE(host().setOsEncoding(encoding.osCharset != nullptr ? encoding.osCharset : "ISO-8859-1"));
    for (bool converted : {true, false})
      for (uint32_t format : {IOE_RECFM_VARIABLE, IOE_RECFM_STREAM})
        for (Access writer : kAccesses)
          for (Access reader : kAccesses)
            for (uint32_t recordLength : kRecordLengths)
              for (bool mark : {true, false})
                for (bool crlf : {false, true}) {
                  if ((!encoding.marked && mark) || (format == IOE_RECFM_STREAM && crlf)) continue;
                  // QMChar files take QMChar text as it is.
                  if (converted && encoding.number == QM_ENC_QMCHAR) continue;
                  // A variable file refuses IOE_OPEN_DIRECT at the open: one
                  // cell of each pair shows it.
                  if (format == IOE_RECFM_VARIABLE && writer == Access::BufferedDirect &&
                      reader != Access::Direct)
                    continue;
                  const Cell cell{&encoding, converted, format, writer, reader, recordLength, mark, crlf};
                  const std::vector<std::u32string> lines = makeLines(cell, seed++);
                  ++cells;
                  std::optional<std::string> failed = run(cell, lines);
                  if (!failed) continue;
                  ++failing;
                  std::vector<std::u32string> fewer = shrink(cell, lines);
                  Failure failure{cell, fewer, run(cell, fewer).value_or(*failed)};
                  if (!smallest || failure.size() < smallest->size()) smallest = failure;
                }
  }
  host().setOsEncoding("ISO-8859-1");
  if (smallest)
    ADD_FAILURE() << failing << " of " << cells << " cells fail; the smallest: " << smallest->cell.describe() << "\n"
                  << smallest->what << "\nlines:" << show(smallest->lines);
  expectBaseline();
}

}  // namespace
