// qmhost cat and write: records read and written through the file's own
// read and write methods.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "choices.h"
#include "command.h"
#include "text_files.h"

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

// Whether a value is a character (UTF-32 read as it stands can give others).
bool allCharacters(const QMChar* text, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (text[i] > 0x10FFFF || (text[i] >= 0xD800 && text[i] <= 0xDFFF)) return false;
  return true;
}

int runCat(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  IoeOpenParams params;
  if (!paramsOf(session, args, IOE_ACCESS_INPUT, params)) return kUsage;
  OpenFile file(session, openedName(path, false), params, "qmhost cat");
  if (file.get() == nullptr) return reportOpenFailure(session, "cat", path, file.status());
  IoeFile* f = file.get();
  const bool variable = isVariable(params);
  uint64_t line = 1;
  auto invalid = [&] {
    return reportProblem("cat " + shownOperand(session, path),
                         "line " + std::to_string(line) + ": not valid " + encodingName(params.fileEncoding));
  };
  std::string text;
  // Text that goes to a file rather than the screen: how far it got.
  Progress progress("cat", fileSize(session, path));
  const bool toFile = isatty(STDOUT_FILENO) == 0;
  for (;;) {
    void* data = nullptr;
    uint32_t length = params.recordLength;
    QMStatus status = f->read(f, &data, &length, 0, nullptr);
    if (status == IOE_E_EOF) break;
    if (status == QM_E_BADPARM && params.recordFormat != IOE_RECFM_BINARY) return invalid();
    if (!ioe_status_ok(status)) return reportFailure(session, "read " + shownOperand(session, path), status);
    if (params.recordFormat == IOE_RECFM_BINARY) {
      if (!writeOutput(data, length)) break;
      continue;
    }
    const auto* chars = static_cast<const QMChar*>(data);
    const size_t count = length / sizeof(QMChar);
    if (!allCharacters(chars, count)) return invalid();
    text = qmhost::toUtf8(chars, count);
    // One record a line; a piece of a longer line ends with a backslash.
    if (variable) text += status == IOE_E_PARTIAL ? "\\\n" : "\n";
    for (size_t i = 0; i < count; ++i) line += !variable && chars[i] == '\n';
    line += variable && status != IOE_E_PARTIAL;
    if (!writeOutput(text.data(), text.size())) break;
    if (toFile) progress.update(static_cast<uint64_t>(lseek(f->osFile->fd, 0, SEEK_CUR)));
  }
  if (QMStatus status = file.close()) return reportFailure(session, "close " + shownOperand(session, path), status);
  return kSuccess;
}

int runWrite(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  const uint32_t access = path == "-"            ? standardOutputAccess()
                          : args.flag("append") ? IOE_ACCESS_APPEND
                                                : IOE_ACCESS_OUTPUT;
  IoeOpenParams params;
  if (!paramsOf(session, args, access, params)) return kUsage;
  OpenFile file(session, openedName(path, true), params, "qmhost write");
  if (file.get() == nullptr) return reportOpenFailure(session, "write", path, file.status());
  IoeFile* f = file.get();
  const bool variable = isVariable(params);
  uint64_t records = 0;
  auto put = [&](std::string line) -> QMStatus {
    // Variable records carry their own line end; other formats keep the LF.
    if (!variable) line += '\n';
    ++records;
    if (params.recordFormat == IOE_RECFM_BINARY)
      return f->write(f, line.data(), static_cast<uint32_t>(line.size()), 0, nullptr);
    std::u32string text = textFromArgument(line);
    return f->write(f, text.data(), static_cast<uint32_t>(text.size() * sizeof(char32_t)), 0, nullptr);
  };
  QMStatus status = QM_OK;
  if (args.operands.size() > 1) {
    for (size_t i = 1; i < args.operands.size() && status == QM_OK; ++i) status = put(args.operands[i]);
  } else {
    for (std::string line; status == QM_OK && std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF lines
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
