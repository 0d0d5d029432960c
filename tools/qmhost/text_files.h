// What cat, write and convert share: a file opened by the library and
// closed when it goes, "-" for standard input or output, and the encoding
// of a text file's side as the user named it, resolved and checked.
#pragma once

#include <cstdint>
#include <string>

#include "command.h"
#include "qmioe/file.h"

namespace qmhost_tool {

// A file opened by a command, closed when it goes; its close status is kept.
class OpenFile {
 public:
  OpenFile(Session& session, const std::string& path, IoeOpenParams params, const char* name);
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  IoeFile* get() const { return file_; }
  QMStatus status() const { return status_; }
  // Closes the file; the close's status.
  QMStatus close();

 private:
  IoeFile* file_ = nullptr;
  QMStatus status_ = QM_OK;
};

// The name the library opens for an operand: "-" is standard input (or,
// for output, standard output), reached through /dev/stdin or /dev/stdout.
std::string openedName(const std::string& operand, bool output);

// How standard output is opened: appended to when it is a file (so that
// ">>" keeps what it holds), else written from the start (a pipe or a
// terminal cannot seek).
uint32_t standardOutputAccess();

// The encoding a text file's side uses: the choice of option (a kTextEncodings
// value), 0 resolved to the locale's character set and the marked UTF-16
// and UTF-32 to a byte order (for reading, by the mark at the start of
// path).  Unknown to the host: false, after "unknown encoding N" is said.
bool textEncoding(Session& session, const Arguments& args, const char* option, const std::string& path,
                  bool output, uint32_t& encoding);

// What a text of characters holds: the bytes it takes in an encoding, its
// LFs and its CRs.
struct TextCounts {
  uint64_t bytes = 0, lineFeeds = 0, carriageReturns = 0;
};

// The bytes characters take in an encoding (what a file of it holds for
// them): counted from the characters for the UTF and single-byte encodings,
// measured by the host for any other, one byte a character where it cannot.
class EncodedSize {
 public:
  EncodedSize(Session& session, uint32_t encoding);
  uint64_t of(const QMChar* text, size_t count) const { return counts(text, count).bytes; }
  // The bytes, with the LFs and CRs counted in the same pass.
  TextCounts counts(const QMChar* text, size_t count) const;

 private:
  enum class Form { Utf8, Utf16, Utf32, OneByte, Measured };
  Session& session_;
  uint32_t encoding_;
  Form form_;
};

// Where a character stands in a text file: its line (from 1) and its byte
// (from 0).
struct Position {
  uint64_t line = 1;
  uint64_t byte = 0;
};

// A transcoder of the host, destroyed when it goes.
class Transcoder {
 public:
  Transcoder(QMNls* nls, uint32_t from, uint32_t to) : coder_(nls->CreateTranscoder(nls, from, to, 0, 0)) {}
  ~Transcoder() {
    if (coder_ != nullptr) coder_->nls->DestroyTranscoder(coder_);
  }
  Transcoder(const Transcoder&) = delete;
  Transcoder& operator=(const Transcoder&) = delete;
  // Whether source converts whole.
  bool converts(const void* source, uint32_t bytes) const;
  // The character source converts to, or -1.
  int64_t character(const void* source, uint32_t bytes) const;

 private:
  QMTranscoder* coder_;
};

// Finds, in the bytes of the file path names from at on (withinLine: up to
// the end of that line), the first that starts no character of the
// encoding: each character is decoded alone.  False when the bytes cannot
// be read again (standard input) or hold no such byte.  Only a failure is
// looked into this way.
bool findInvalidByte(Session& session, const std::string& path, uint32_t encoding, Position& at,
                     bool withinLine = false);

// Where line `line` of the file path names begins, its lines ended by LF
// in the encoding.  False when the file cannot be read again or has fewer
// lines.
bool lineStart(Session& session, const std::string& path, uint32_t encoding, uint64_t line, Position& at);

// The encoding's name as the user types it ("utf-16le"), or its number.
std::string encodingName(uint32_t encoding);

// An operand as messages show it: "-" as '-', a name as named() shows it.
std::string shownOperand(Session& session, const std::string& operand);

// The size of the file an operand names, 0 for anything but a file.
uint64_t fileSize(Session& session, const std::string& operand);

// Reports a failed open: a folder is said to be one, anything else by its
// status.
int reportOpenFailure(Session& session, const std::string& command, const std::string& path, QMStatus status);

}  // namespace qmhost_tool
