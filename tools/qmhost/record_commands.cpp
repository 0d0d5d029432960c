// qmhost cat, write and convert: records read and written through the
// file's own read and write methods.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "choices.h"
#include "command.h"
#include "qmioe/file.h"

namespace qmhost_tool {

namespace {

// Turns command-line operands, standard input and stored records into each other through the
// extension's file table. Each command fills an IoeOpenParams, opens its files through OpenFile,
// loops over read or write, then closes explicitly so that a failing close is reported. Reading
// ends at IOE_E_EOF, and IOE_E_PARTIAL marks a piece of a record whose rest follows in later
// reads. The table returned at the end ties each run function to its options and to the operand
// counts it relies on.
constexpr uint32_t kDefaultRecordLength = 4096;
// convert reads lines in pieces of this many bytes and writes whole lines of
// up to kLongestLine characters.
constexpr uint32_t kConvertPiece = 64 * 1024;
constexpr uint32_t kLongestLine = 1024 * 1024;
// Serves both as the size a file must exceed before convert reports progress and as the least
// distance between two reports: 4u << 20 is 4,194,304 bytes, and a file of exactly that size stays
// silent.
constexpr uint64_t kProgressFrom = 4u << 20;

// A file opened by a command, closed when it goes; its close status is kept.
class OpenFile {
 public:
  // params is taken by value, so setting the journal here leaves the caller's copy unchanged. The
  // session keeps ownership of the journal. A failed open shows as a null get(), with the reason
  // in status().
  OpenFile(Session& session, const std::string& path, IoeOpenParams params, const char* name) {
    std::u32string text = fromArgument(path);
    params.journal = session.journal.get();
    file_ = session.ext->open(session.ext, reinterpret_cast<const QMChar*>(text.data()),
                              static_cast<int32_t>(text.size()), &params, 0, 0, name, &status_);
  }
  // The status is dropped here, so this only covers early returns; a command that has succeeded so
  // far calls close() itself to see it.
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  IoeFile* get() const { return file_; }
  QMStatus status() const { return status_; }
  // Closes the file; the close's status.
  QMStatus close() {
    // A file that never opened, or is already closed, gives QM_OK, so only the first close can
    // tell of a failure.
    if (file_ == nullptr) return QM_OK;
    QMStatus status = file_->close(file_);
    // Cleared even when the close failed, so that the destructor does not close the same file
    // again.
    file_ = nullptr;
    return status;
  }

 private:
  IoeFile* file_ = nullptr;
  QMStatus status_ = QM_OK;
};

IoeOpenParams paramsOf(const Arguments& args, uint32_t access, uint32_t fallbackFormat) {
  // The braces zero every field, so those not set below reach open as 0.
  IoeOpenParams params{};
  params.access = access;
  params.recordFormat = args.choice("recfm", fallbackFormat);
  params.buffered = args.flag("direct") ? 0 : 1;
  params.recordLength = static_cast<uint32_t>(args.number("record-length", kDefaultRecordLength));
  params.lockMode = IOE_LOCK_DEFAULT;
  params.fileEncoding = args.choice("encoding", 0);
  // Text is handed over as the library's own characters; binary data as bytes.
  params.dataEncoding = params.recordFormat == IOE_RECFM_BINARY ? 0 : QM_ENC_QMCHAR;
  return params;
}

void writeOut(const void* data, size_t length) {
  if (length != 0) std::fwrite(data, 1, length, stdout);
}

void writeText(const void* data, uint32_t length) {
  // Lengths from read are in bytes, while toUtf8 takes a count of characters: 12 bytes of
  // four-byte characters make 3.
  std::string utf8 = qmhost::toUtf8(static_cast<const QMChar*>(data), length / sizeof(QMChar));
  writeOut(utf8.data(), utf8.size());
}

int runCat(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  IoeOpenParams params = paramsOf(args, IOE_ACCESS_INPUT, IOE_RECFM_VARIABLE);
  OpenFile file(session, path, params, "qmhost cat");
  if (file.get() == nullptr) return reportFailure(session, "open", path, file.status());
  IoeFile* f = file.get();
  const bool variable = params.recordFormat != IOE_RECFM_BINARY && params.recordFormat != IOE_RECFM_STREAM;
  for (;;) {
    void* data = nullptr;
    // Set again on every pass, because read stores the size of the record it returned in the same
    // variable.
    uint32_t length = params.recordLength;
    QMStatus status = f->read(f, &data, &length, 0, nullptr);
    if (status == IOE_E_EOF) break;
    // IOE_E_PARTIAL must count as ok here, or the backslash case below would never be reached.
    if (!ioe_status_ok(status)) {
      // Pushes out the records printed so far before the failure is reported.
      std::fflush(stdout);
      return reportFailure(session, "read", path, status);
    }
    if (params.recordFormat == IOE_RECFM_BINARY)
      writeOut(data, length);
    else
      writeText(data, length);
    // One record a line; a piece of a longer line ends with a backslash.
    if (variable) std::fputs(status == IOE_E_PARTIAL ? "\\\n" : "\n", stdout);
  }
  std::fflush(stdout);
  if (QMStatus status = file.close()) return reportFailure(session, "close", path, status);
  return kSuccess;
}

int runWrite(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  IoeOpenParams params =
      paramsOf(args, args.flag("append") ? IOE_ACCESS_APPEND : IOE_ACCESS_OUTPUT, IOE_RECFM_VARIABLE);
  OpenFile file(session, path, params, "qmhost write");
  if (file.get() == nullptr) return reportFailure(session, "open", path, file.status());
  IoeFile* f = file.get();
  const bool variable = params.recordFormat != IOE_RECFM_BINARY && params.recordFormat != IOE_RECFM_STREAM;
  uint64_t records = 0;
  // Takes the line by value, so adding the LF changes neither the operands nor the caller's
  // string. For stream records "abc" becomes 4 characters and is written as 16 bytes; for variable
  // records it stays 3 characters, 12 bytes.
  auto put = [&](std::string line) -> QMStatus {
    // Variable records carry their own line end; other formats keep the LF.
    if (!variable) line += '\n';
    // Counted before the write, which is harmless because the total is printed only when every
    // write and the close succeeded.
    ++records;
    if (params.recordFormat == IOE_RECFM_BINARY)
      return f->write(f, line.data(), static_cast<uint32_t>(line.size()), 0, nullptr);
    std::u32string text = textFromArgument(line);
    return f->write(f, text.data(), static_cast<uint32_t>(text.size() * sizeof(char32_t)), 0, nullptr);
  };
  QMStatus status = QM_OK;
  // Operand 0 is the path, so the lines start at 1; with the path alone, standard input is read
  // instead.
  if (args.operands.size() > 1) {
    for (size_t i = 1; i < args.operands.size() && status == QM_OK; ++i) status = put(args.operands[i]);
  } else {
    // The status is tested before getline, so no further input is consumed after a failed write. A
    // last line without LF is still written, and an empty line makes an empty record.
    for (std::string line; status == QM_OK && std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF lines
      status = put(line);
    }
  }
  if (status != QM_OK) return reportFailure(session, "write", path, status);
  if (QMStatus closed = file.close()) return reportFailure(session, "close", path, closed);
  std::printf("%llu record%s written\n", static_cast<unsigned long long>(records), records == 1 ? "" : "s");
  return kSuccess;
}

uint64_t sizeOf(const std::string& path) {
  struct stat info {};
  // A failed stat gives 0, the same as an empty file, which merely turns progress off in convert.
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

int runConvert(Session& session, const Arguments& args) {
  const std::string& from = args.operands[0];
  const std::string& to = args.operands[1];
  IoeOpenParams in{};
  in.access = IOE_ACCESS_INPUT;
  in.buffered = 1;
  in.recordFormat = IOE_RECFM_VARIABLE;
  in.recordLength = kConvertPiece;
  in.fileEncoding = args.choice("from", 0);
  in.dataEncoding = QM_ENC_QMCHAR;
  IoeOpenParams out = in;
  out.access = IOE_ACCESS_OUTPUT;
  out.recordLength = kLongestLine;
  out.fileEncoding = args.choice("to", 0);
  // IN is opened before OUT, so an IN that cannot be opened ends the command while OUT is still
  // untouched.
  OpenFile input(session, from, in, "qmhost convert");
  if (input.get() == nullptr) return reportFailure(session, "open", from, input.status());
  OpenFile output(session, to, out, "qmhost convert");
  if (output.get() == nullptr) return reportFailure(session, "open", to, output.status());
  IoeFile* source = input.get();
  IoeFile* target = output.get();
  const uint64_t total = sizeOf(from);
  const bool progress = total > kProgressFrom;
  uint64_t lines = 0, nextReport = kProgressFrom;
  std::u32string line;
  for (;;) {
    void* data = nullptr;
    uint32_t length = 0;
    QMStatus status = source->read(source, &data, &length, 0, nullptr);
    if (status == IOE_E_EOF) break;
    if (!ioe_status_ok(status)) return reportFailure(session, "read", from, status);
    // Pieces gather here until a read returns without IOE_E_PARTIAL: two partial reads and a
    // complete one become a single write.
    line.append(static_cast<const char32_t*>(data), length / sizeof(char32_t));
    if (status == IOE_E_PARTIAL) continue;
    status = target->write(target, line.data(), static_cast<uint32_t>(line.size() * sizeof(char32_t)), 0, nullptr);
    if (status != QM_OK) return reportFailure(session, "write", to, status);
    // Without this the next line would be appended to the one just written.
    line.clear();
    ++lines;
    if (progress) {
      // The system file stands after the blocks read so far.
      uint64_t done = static_cast<uint64_t>(lseek(source->osFile->fd, 0, SEEK_CUR));
      if (done >= nextReport) {
        std::fprintf(stderr, "qmhost convert: %llu of %llu MiB, %llu lines\n",
                     static_cast<unsigned long long>(done >> 20), static_cast<unsigned long long>(total >> 20),
                     static_cast<unsigned long long>(lines));
        // Counted from the position reached, not from the previous mark: a report at 4,259,840
        // bytes puts the next at 8,454,144 or later.
        nextReport = done + kProgressFrom;
      }
    }
  }
  // Only the output's close decides success; the input was just read and is left to its
  // destructor.
  if (QMStatus status = output.close()) return reportFailure(session, "close", to, status);
  std::printf("%llu line%s converted\n", static_cast<unsigned long long>(lines), lines == 1 ? "" : "s");
  return kSuccess;
}

const char* kCatDetails =
    "Variable records are printed one a line; a line longer than the record length\n"
    "comes in pieces, each but the last ending with a backslash. Stream records are\n"
    "printed as the text they hold, binary records as their bytes.";

const char* kWriteDetails =
    "The LINEs given, or else the lines of standard input, are written one record\n"
    "each: as text in the file's encoding (a UTF encoding starts a new file with its\n"
    "mark), or as bytes for binary records.";

// The 4 MiB named here repeats kProgressFrom and has to change with it.
const char* kConvertDetails =
    "IN is read as text lines in the encoding --from and written to OUT, made or\n"
    "emptied, in the encoding --to (with the mark of a UTF encoding). LF and CR LF\n"
    "lines become LF lines. Progress goes to standard error for files over 4 MiB.";

}  // namespace

// The two numbers in each entry are the least and greatest operand counts. The run functions index
// operands without checking, so cat and write need at least 1 and convert needs 2. The default of
// 4096 in the help text repeats kDefaultRecordLength by hand.
std::vector<Command> recordCommands() {
  const std::vector<Option> shared = {
      choice("recfm", kRecordFormats, "the record format (default: variable)"),
      choice("encoding", kEncodings, "the encoding of the file's bytes (default: default)", 'e'),
      number("record-length", "N", 1, kMaxRecordLength, "the longest record, in bytes (default: 4096)"),
      flag("direct", 'd', "read or write each record directly, without the block buffer"),
  };
  std::vector<Option> writeOptions = shared;
  writeOptions.push_back(flag("append", 'a', "add to the end of the file instead of replacing it"));
  return {
      {"cat", "FILE", "prints a file's records as UTF-8 text", 1, 1, shared, runCat, kCatDetails},
      {"write", "FILE [LINE...]", "writes lines as records", 1, SIZE_MAX, writeOptions, runWrite, kWriteDetails},
      {"convert",
       "IN OUT",
       "re-encodes a text file",
       2,
       2,
       {choice("from", kEncodings, "the encoding of IN (default: default)"),
        choice("to", kEncodings, "the encoding of OUT (default: default)")},
       runConvert,
       kConvertDetails},
  };
}

}  // namespace qmhost_tool
