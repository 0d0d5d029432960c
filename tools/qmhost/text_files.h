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

// The bytes characters take in an encoding (what a file of it holds for
// them): counted from the characters for the UTF and single-byte encodings,
// measured by the host for any other, one byte a character where it cannot.
class EncodedSize {
 public:
  EncodedSize(Session& session, uint32_t encoding);
  uint64_t of(const QMChar* text, size_t count) const;

 private:
  enum class Form { Utf8, Utf16, Utf32, OneByte, Measured };
  Session& session_;
  uint32_t encoding_;
  Form form_;
};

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
