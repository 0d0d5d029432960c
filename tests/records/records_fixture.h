// Reading and writing records the way a host does: through the file's read
// and write slots, with the results gathered as (bytes, status) pieces.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"

namespace qmtest {

// One call's result: the bytes delivered and the status.
struct Piece {
  std::string bytes;
  QMStatus status = QM_OK;
  bool operator==(const Piece&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Piece& piece) {
  out << "{\"";
  for (unsigned char c : piece.bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\')
      out << c;
    else
      out << "\\x" << "0123456789ABCDEF"[c >> 4] << "0123456789ABCDEF"[c & 15];
  }
  return out << "\", " << ioe_status_name(piece.status) << "}";
}

// QMChar text as the bytes the readers deliver (UTF-32LE).
inline std::string qmBytes(const std::u32string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char32_t));
}
inline std::string qmBytes(std::string_view utf8) { return qmBytes(qm(utf8)); }

// Encodes QMChar text as UTF-8 or UTF-16 (big- or little-endian).
inline std::string encodeUtf8(const std::u32string& text) { return utf8(text); }
inline std::string encodeUtf16(const std::u32string& text, bool bigEndian) {
  std::string out;
  auto unit = [&](uint32_t u) {
    char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  for (char32_t c : text) {
    if (c >= 0x10000) {
      uint32_t v = static_cast<uint32_t>(c) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<uint32_t>(c));
    }
  }
  return out;
}

class RecordsTest : public EngineTest {
 protected:
  // Writes the bytes to "in" and opens it for input.
  IoeFile* openInput(const std::string& contents, OpenOptions options) {
    writeFile(path("in"), contents);
    options.access = IOE_ACCESS_INPUT;
    return openOk(path("in"), options);
  }

  // One read through the file's read slot.  `ask` is the length asked for;
  // `into` the caller's buffer (IOE_OPEN_DIRECT), else none.
  static Piece readOnce(IoeFile* file, uint32_t ask = 0, void* into = nullptr, uint64_t* position = nullptr) {
    void* data = into;
    uint32_t length = ask;
    Piece piece;
    piece.status = file->read(file, &data, &length, 0, position);
    if (ioe_status_ok(piece.status) && length != 0) piece.bytes.assign(static_cast<const char*>(data), length);
    // A refused request changes nothing; a failed read delivers nothing.
    if (piece.status == IOE_E_RECTOOLONG) {
      EXPECT_EQ(length, ask);
    } else if (!ioe_status_ok(piece.status)) {
      EXPECT_EQ(length, 0u) << "a failed read delivers nothing";
    }
    return piece;
  }

  // Reads until the end of the file or a failure; the last piece is the one
  // that ended it.  At most `limit` calls, so a reader that never ends fails.
  static std::vector<Piece> readAll(IoeFile* file, uint32_t ask = 0, size_t limit = 1000) {
    std::vector<Piece> pieces;
    std::vector<char> buffer(ask + 16);
    void* into = (file->optionFlags & IOE_OPEN_DIRECT) != 0 ? buffer.data() : nullptr;
    for (size_t i = 0; i < limit; ++i) {
      pieces.push_back(readOnce(file, ask, into));
      if (!ioe_status_ok(pieces.back().status)) return pieces;
    }
    ADD_FAILURE() << "no end after " << limit << " reads";
    return pieces;
  }

  // Joins pieces into lines: a piece with status 0 ends its line; pieces
  // joined at the end of the file without one form a last line when they
  // hold anything.
  static std::vector<std::string> joinLines(const std::vector<Piece>& pieces) {
    std::vector<std::string> lines;
    std::string line;
    for (const Piece& piece : pieces) {
      if (!ioe_status_ok(piece.status)) break;
      line += piece.bytes;
      if (piece.status == QM_OK) {
        lines.push_back(line);
        line.clear();
      }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  // Writes records through the write slot, each expected to succeed.
  static void writeAll(IoeFile* file, const std::vector<std::string>& records) {
    for (const std::string& record : records)
      ASSERT_EQ(file->write(file, record.data(), static_cast<uint32_t>(record.size()), 0, nullptr), QM_OK)
          << record;
  }
};

}  // namespace qmtest
