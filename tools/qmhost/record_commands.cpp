// qmhost cat and write: records read and written through the file's own
// read and write methods.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "choices.h"
#include "command.h"
#include "text_files.h"
#include "utf8_text.h"

namespace qmhost_tool {

namespace {

constexpr uint32_t kDefaultRecordLength = 4096;

// The parameters of cat and write; false when the encoding is unknown.
bool paramsOf(Session& session, const Arguments& args, uint32_t access, IoeOpenParams& params) {
  params = IoeOpenParams{};
  params.access = access;
  params.recordFormat = args.choice("recfm", IOE_RECFM_VARIABLE);
  params.buffered = args.flag("direct") ? 0 : 1;
  params.recordLength = static_cast<uint32_t>(args.number("record-length", kDefaultRecordLength));
  params.lockMode = IOE_LOCK_DEFAULT;
  // Text is handed over as the library's own characters; binary data as bytes.
  params.dataEncoding = params.recordFormat == IOE_RECFM_BINARY ? 0 : QM_ENC_QMCHAR;
  if (params.recordFormat == IOE_RECFM_BINARY) return true;
  return textEncoding(session, args, "encoding", args.operands[0], access != IOE_ACCESS_INPUT, params.fileEncoding);
}

bool isVariable(const IoeOpenParams& params) {
  return params.recordFormat != IOE_RECFM_BINARY && params.recordFormat != IOE_RECFM_STREAM;
}

// Writes text as UTF-8 to standard output, a block of characters at a
// time; false once the output failed.
bool printCharacters(const QMChar* text, size_t count) {
  constexpr size_t kChunk = kOutputBlock / 4;
  for (size_t at = 0; at < count; at += kChunk) {
    const size_t chunk = count - at < kChunk ? count - at : kChunk;
    char* room = outputRoom(chunk * 4);
    if (room == nullptr) return false;
    outputTaken(encodeUtf8(text + at, chunk, room));
  }
  return true;
}

// One record a line; a piece of a longer line ends with a backslash.
bool printLineEnd(bool piece) {
  return piece ? writeOutput("\\\n", 2) && outputLineEnd() : writeOutput("\n", 1) && outputLineEnd();
}

// The lines of a UTF-8 file as cat prints them when the library delivers
// them as bytes, in the pieces the library delivers when it converts them:
// a line longer than the record length comes in pieces of up to that many
// bytes that end on whole characters (the rest begins the next piece), and
// a mark at the start of a line or piece is stepped over; a mark that ends
// the file begins no line.  The file is read as bytes that have no mark,
// so that the library steps over none where its own pieces begin (they are
// of the record length exactly and go into these).  Each piece is checked
// before it is printed.
class Utf8Lines {
 public:
  enum class Result { Done, Invalid, OutputFailed };

  explicit Utf8Lines(uint32_t recordLength) : limit_(recordLength) {}

  // A record as the library delivered it; partial: the line goes on.
  Result take(const uint8_t* bytes, size_t count, bool partial) {
    // A line that was only a mark had its line end: a record follows.
    if (markOnly_) {
      markOnly_ = false;
      if (!printLineEnd(false)) return Result::OutputFailed;
    }
    // Most lines are one whole record, no longer than a piece.
    if (held_.empty() && markDue_ && !partial) {
      if (startsWithMark(bytes, count)) {
        bytes += kMark.size();
        count -= kMark.size();
        if (count == 0) return lineOfAMark();
      }
      return print(bytes, count, false);
    }
    held_.insert(held_.end(), bytes, bytes + count);
    for (;;) {
      if (markDue_) {
        if (held_.size() < kMark.size() && partial) return Result::Done;  // too few bytes to tell yet
        markDue_ = false;
        if (startsWithMark(held_.data(), held_.size())) {
          held_.erase(held_.begin(), held_.begin() + kMark.size());
          if (held_.empty() && !partial) return lineOfAMark();
        }
      }
      if (held_.size() > limit_) {
        const size_t piece = wholeUtf8(held_.data(), limit_);
        if (Result result = print(held_.data(), piece, true); result != Result::Done) return result;
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(piece));
        markDue_ = true;
        continue;
      }
      if (partial) return Result::Done;
      const Result result = print(held_.data(), held_.size(), false);
      held_.clear();
      markDue_ = true;
      return result;
    }
  }

  // Whether the last record was a mark alone, which makes a line (an empty
  // one) only when a line end followed it.
  bool markOnly() const { return markOnly_; }

  // The end of the file; lineEnd: the file ends with a line end.
  void finish(bool lineEnd) {
    if (markOnly_ && lineEnd) printLineEnd(false);
  }

 private:
  static constexpr std::array<uint8_t, 3> kMark = {0xEF, 0xBB, 0xBF};

  static bool startsWithMark(const uint8_t* bytes, size_t count) {
    return count >= kMark.size() && std::equal(kMark.begin(), kMark.end(), bytes);
  }

  Result lineOfAMark() {
    markOnly_ = true;
    markDue_ = true;
    return Result::Done;
  }

  static Result print(const uint8_t* bytes, size_t count, bool piece) {
    if (!isUtf8(bytes, count)) return Result::Invalid;
    return writeOutput(bytes, count) && printLineEnd(piece) ? Result::Done : Result::OutputFailed;
  }

  const size_t limit_;
  std::vector<uint8_t> held_;  // the bytes of the line not printed yet
  bool markDue_ = true;        // held_ begins a line or a piece
  bool markOnly_ = false;      // the last record was a mark alone
};

// Whether the file ends with LF; without a size to tell (a pipe), taken to.
bool endsWithLineEnd(const IoeFile* file) {
  struct stat info {};
  char last = '\n';
  if (file->osFile == nullptr || ::fstat(file->osFile->fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size == 0)
    return true;
  return ::pread(file->osFile->fd, &last, 1, info.st_size - 1) != 1 || last == '\n';
}

int runCat(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  IoeOpenParams params;
  if (!paramsOf(session, args, IOE_ACCESS_INPUT, params)) return kUsage;
  const bool variable = isVariable(params);
  // UTF-8 lines are printed as they stand, once checked: no conversion to
  // characters and back.  The library reads them as bytes of the system's
  // encoding, whose line ends are the same bytes and which has no mark.
  // The direct reader cuts its pieces otherwise; it reads characters.
  const uint32_t encoding = params.fileEncoding;
  const bool asBytes = variable && params.buffered != 0 && encoding == QM_ENC_UTF8;
  if (asBytes) params.fileEncoding = params.dataEncoding = QM_ENC_OS;
  OpenFile file(session, openedName(path, false), params, "qmhost cat");
  if (file.get() == nullptr) return reportOpenFailure(session, "cat", path, file.status());
  IoeFile* f = file.get();
  uint64_t line = 1;
  // Where a record does not convert: the byte that starts no character
  // when the file can be read again to find it (a stream's reads are not
  // lines, so its line is found too); a line that holds none has a
  // character longer than the record length.  Else the line counted so far.
  auto invalid = [&] {
    Position at;
    std::string problem = "line " + std::to_string(line) + ": not valid " + encodingName(encoding);
    if (lineStart(session, path, encoding, line, at)) {
      if (findInvalidByte(session, path, encoding, at, variable))
        problem = "line " + std::to_string(at.line) + ", byte " + std::to_string(at.byte) + ": not valid " +
                  encodingName(encoding);
      else if (variable)
        problem = "line " + std::to_string(line) + ": a character is longer than the record length of " +
                  std::to_string(params.recordLength) + " bytes";
    }
    return reportProblem("cat " + shownOperand(session, path), problem);
  };
  Utf8Lines lines(params.recordLength);
  // Text that goes to a file rather than the screen: how far it got, from
  // the bytes read.
  Progress progress("cat", fileSize(session, path));
  const bool counted = isatty(STDOUT_FILENO) == 0 && progress.shown();
  const EncodedSize encoded(session, encoding);
  const uint32_t lineEnd = f->inboundCC[0].length;
  uint64_t bytesRead = 0;
  for (bool printed = true; printed;) {
    void* data = nullptr;
    uint32_t length = params.recordLength;
    QMStatus status = f->read(f, &data, &length, 0, nullptr);
    if (status == IOE_E_EOF) {
      if (lines.markOnly()) lines.finish(endsWithLineEnd(f));
      break;
    }
    if (status == QM_E_BADPARM && params.recordFormat != IOE_RECFM_BINARY) return invalid();
    if (!ioe_status_ok(status)) return reportFailure(session, "read " + shownOperand(session, path), status);
    const bool piece = variable && status == IOE_E_PARTIAL;
    if (params.recordFormat == IOE_RECFM_BINARY || asBytes) {
      if (params.recordFormat == IOE_RECFM_BINARY) {
        printed = writeOutput(data, length);
      } else {
        const Utf8Lines::Result result = lines.take(static_cast<const uint8_t*>(data), length, piece);
        if (result == Utf8Lines::Result::Invalid) return invalid();
        printed = result == Utf8Lines::Result::Done;
      }
      bytesRead += length;
    } else {
      const auto* chars = static_cast<const QMChar*>(data);
      const size_t count = length / sizeof(QMChar);
      // Decoding gives characters only; UTF-32 read as it stands may hold others.
      if (f->inTranscoder == nullptr && firstNonCharacter(chars, count) != count) return invalid();
      printed = printCharacters(chars, count) && (!variable || printLineEnd(piece));
      if (!variable)
        for (size_t i = 0; i < count; ++i) line += chars[i] == '\n';
      if (counted) bytesRead += encoded.of(chars, count);
    }
    line += variable && !piece;
    if (counted) {
      bytesRead += variable && !piece ? lineEnd : 0;
      progress.update(bytesRead);
    }
  }
  if (QMStatus status = file.close()) return reportFailure(session, "close " + shownOperand(session, path), status);
  return kSuccess;
}

// The lines of standard input, read a block at a time, each without its
// LF; a last line without one is a line unless it is empty.
class InputLines {
 public:
  bool next(std::string_view& line) {
    for (;;) {
      const char* from = held_.data() + start_;
      const size_t count = held_.size() - start_;
      if (const auto* lf = static_cast<const char*>(std::memchr(from, '\n', count))) {
        line = std::string_view(from, static_cast<size_t>(lf - from));
        start_ += line.size() + 1;
        return true;
      }
      if (ended_) {
        line = std::string_view(from, count);
        start_ = held_.size();
        return count != 0;
      }
      held_.erase(0, start_);
      start_ = 0;
      const size_t kept = held_.size();
      held_.resize(kept + kOutputBlock);
      ssize_t got;
      do got = ::read(STDIN_FILENO, held_.data() + kept, kOutputBlock);
      while (got < 0 && errno == EINTR);
      held_.resize(kept + static_cast<size_t>(got > 0 ? got : 0));
      ended_ = got <= 0;
    }
  }

 private:
  std::string held_;  // held_[start_, size) is not taken yet
  size_t start_ = 0;
  bool ended_ = false;
};

int runWrite(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  const uint32_t access = path == "-"            ? standardOutputAccess()
                          : args.flag("append") ? IOE_ACCESS_APPEND
                                                : IOE_ACCESS_OUTPUT;
  IoeOpenParams params;
  if (!paramsOf(session, args, access, params)) return kUsage;
  // Lines for a UTF-8 file go as they stand; one that is not UTF-8 as its
  // characters are read (a byte that starts none as U+FFFD).
  const bool asBytes = params.recordFormat != IOE_RECFM_BINARY && params.fileEncoding == QM_ENC_UTF8;
  if (asBytes) params.dataEncoding = QM_ENC_UTF8;
  OpenFile file(session, openedName(path, true), params, "qmhost write");
  if (file.get() == nullptr) return reportOpenFailure(session, "write", path, file.status());
  IoeFile* f = file.get();
  const bool variable = isVariable(params);
  uint64_t records = 0;
  std::string bytes;
  auto put = [&](std::string_view line) -> QMStatus {
    ++records;
    if (params.recordFormat == IOE_RECFM_BINARY || asBytes) {
      const auto* data = reinterpret_cast<const uint8_t*>(line.data());
      if (asBytes && !isUtf8(data, line.size()))
        bytes = qmhost::toUtf8(textFromArgument(std::string(line)));
      else
        bytes.assign(line);
      // Variable records carry their own line end; other formats keep the LF.
      if (!variable) bytes += '\n';
      return f->write(f, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, nullptr);
    }
    std::u32string text = textFromArgument(std::string(line));
    if (!variable) text += U'\n';
    return f->write(f, text.data(), static_cast<uint32_t>(text.size() * sizeof(char32_t)), 0, nullptr);
  };
  QMStatus status = QM_OK;
  if (args.operands.size() > 1) {
    for (size_t i = 1; i < args.operands.size() && status == QM_OK; ++i) status = put(args.operands[i]);
  } else {
    InputLines input;
    for (std::string_view line; status == QM_OK && input.next(line);) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // CR LF lines
      status = put(line);
    }
  }
  if (status == QM_E_BADPARM && params.recordFormat != IOE_RECFM_BINARY)
    return reportProblem("write " + shownOperand(session, path), "line " + std::to_string(records) +
                                                              ": cannot be written in " +
                                                              encodingName(params.fileEncoding));
  if (status != QM_OK) return reportFailure(session, "write " + shownOperand(session, path), status);
  if (QMStatus closed = file.close()) return reportFailure(session, "close " + shownOperand(session, path), closed);
  if (args.flag("verbose"))
    std::printf("%llu record%s written to %s\n", static_cast<unsigned long long>(records), records == 1 ? "" : "s",
                shownOperand(session, path).c_str());
  return kSuccess;
}

const char* kCatDetails =
    "Variable records are printed one a line; a line longer than the record length\n"
    "comes in pieces, each but the last ending with a backslash. Stream records are\n"
    "printed as the text they hold, binary records as their bytes. FILE '-' is\n"
    "standard input.";

const char* kWriteDetails =
    "The LINEs given, or else the lines of standard input, are written one record\n"
    "each: as text in the file's encoding (a UTF encoding starts a new file with its\n"
    "mark), or as bytes for binary records. FILE '-' is standard output. Nothing is\n"
    "printed on success; -v says how many records were written.";

}  // namespace

std::vector<Command> recordCommands() {
  const std::vector<Option> shared = {
      choice("recfm", kRecordFormats, "the record format (default: variable)"),
      choice("encoding", kTextEncodings, "the encoding of the file's bytes (default: the locale's)", 'e'),
      number("record-length", "N", 1, kMaxRecordLength, "the longest record, in bytes (default: 4096)"),
      flag("direct", 'd', "read or write each record directly, without the block buffer"),
  };
  std::vector<Option> writeOptions = shared;
  writeOptions.push_back(flag("append", 'a', "add to the end of the file instead of replacing it"));
  writeOptions.push_back(verbose());
  return {
      {"cat", "FILE", "prints a file's records as UTF-8 text", 1, 1, shared, runCat, kCatDetails},
      {"write", "FILE [LINE...]", "writes lines as records", 1, SIZE_MAX, writeOptions, runWrite, kWriteDetails},
  };
}

}  // namespace qmhost_tool
