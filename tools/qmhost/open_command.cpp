// qmhost open: opens a file through the extension's open slot, shows its
// information block (and, asked for, the methods chosen for it) and closes it.
#include <dlfcn.h>

#include <cstdio>

#include "choices.h"
#include "command.h"
#include "qmioe/file.h"

namespace qmhost_tool {

namespace {

// The help text of --record-length states this default in words, so the two have to change
// together.
constexpr uint32_t kDefaultRecordLength = 1024;

const char* kOpenDetails =
    "What it shows: the path as the library expanded it; the access; whether writes\n"
    "are buffered; the record length (the longest record, in bytes); the record\n"
    "format; the auxiliary flag; the lock; how many caller words were kept; the\n"
    "encoding of the file's bytes and of the data the program reads and writes;\n"
    "and the length of the byte-order mark the file starts with.";

// "1 input: read only", or the number alone when it has no name.
std::string described(const ChoiceList& choices, uint32_t value) {
  // The number always comes first, so a value missing from the table is still shown. The first
  // entry with a matching value wins.
  std::string text = std::to_string(value);
  for (const Choice& choice : choices.choices)
    if (choice.value == value) return text + " " + choice.name + ": " + choice.meaning;
  return text;
}

std::string encodingShown(const IoeFile* file, uint32_t encoding) {
  // Encoding 0 has two readings. In a binary file it means that no conversion takes place; with
  // any other record format it is looked up in kEncodings like the rest.
  if (file->infoRecordFormat == IOE_RECFM_BINARY && encoding == 0) return "0 none: bytes are not converted";
  return described(kEncodings, encoding);
}

// The library's exported name of a method, from its dynamic symbols.
std::string methodName(const void* method) {
  // An empty slot is shown as "-", a method without an exported name of its own as "?".
  if (method == nullptr) return "-";
  Dl_info info{};
  // dladdr reports the nearest symbol at or below the address. Without the test for an equal
  // address, an unexported function would be shown under the name of whichever exported one
  // precedes it.
  if (dladdr(method, &info) != 0 && info.dli_sname != nullptr && info.dli_saddr == method) return info.dli_sname;
  return "?";
}

// Reads the slots straight from the open file, so it must run before close. They are printed in
// table order: first the file's own methods, then the rec and os entries of its ioVec. A slot
// added to IoeFile appears only once it is listed here too.
void printMethods(const IoeFile* file) {
  const std::pair<const char*, const void*> slots[] = {
      {"close", reinterpret_cast<const void*>(file->close)},
      {"flush", reinterpret_cast<const void*>(file->flush)},
      {"read", reinterpret_cast<const void*>(file->read)},
      {"write", reinterpret_cast<const void*>(file->write)},
      {"note", reinterpret_cast<const void*>(file->note)},
      {"point", reinterpret_cast<const void*>(file->point)},
      {"position2record", reinterpret_cast<const void*>(file->position2record)},
      {"record2position", reinterpret_cast<const void*>(file->record2position)},
      {"position2byte", reinterpret_cast<const void*>(file->position2byte)},
      {"byte2position", reinterpret_cast<const void*>(file->byte2position)},
      {"truncate", reinterpret_cast<const void*>(file->truncate)},
      {"attachjnl", reinterpret_cast<const void*>(file->attachjnl)},
      {"recOpen", reinterpret_cast<const void*>(file->ioVec.recOpen)},
      {"recClose", reinterpret_cast<const void*>(file->ioVec.recClose)},
      {"recFlush", reinterpret_cast<const void*>(file->ioVec.recFlush)},
      {"recRead", reinterpret_cast<const void*>(file->ioVec.recRead)},
      {"recWrite", reinterpret_cast<const void*>(file->ioVec.recWrite)},
      {"osOpen", reinterpret_cast<const void*>(file->ioVec.osOpen)},
      {"osClose", reinterpret_cast<const void*>(file->ioVec.osClose)},
      {"osRead", reinterpret_cast<const void*>(file->ioVec.osRead)},
      {"osWrite", reinterpret_cast<const void*>(file->ioVec.osWrite)},
      {"osFlush", reinterpret_cast<const void*>(file->ioVec.osFlush)},
      {"osPoint", reinterpret_cast<const void*>(file->ioVec.osPoint)},
      {"osNote", reinterpret_cast<const void*>(file->ioVec.osNote)},
  };
  std::printf("methods:\n");
  // Sixteen columns fit the longest slot names, position2record and record2position, with 15
  // characters each.
  for (const auto& [slot, method] : slots) std::printf("  %-16s %s\n", slot, methodName(method).c_str());
}

// Shows what the library stored in the file block, not what was asked for in the open parameters,
// so a value the library changed while opening is seen here. The block must still be open.
void printInformation(const IoeFile* file) {
  // The path is passed with its length, as runOpen does with the name it opens, so no terminator
  // is needed.
  std::printf("path             %s\n", toOutput(file->infoPath, file->infoPathLength).c_str());
  std::printf("access           %s\n", described(kAccesses, file->infoAccess).c_str());
  std::printf("buffered         %u %s\n", file->infoBuffered,
              file->infoBuffered != 0 ? "yes: data are collected and written in blocks" : "no");
  std::printf("record length    %u bytes at most\n", file->infoRecordLength);
  std::printf("record format    %s\n", described(kRecordFormats, file->infoRecordFormat).c_str());
  std::printf("aux flag         %u\n", file->infoAuxFlag);
  std::printf("lock mode        %s\n", described(kLockModes, file->infoLockMode).c_str());
  std::printf("caller words     %u\n", file->infoCallerWordCount);
  std::printf("file encoding    %s\n", encodingShown(file, file->fileEncoding).c_str());
  std::printf("data encoding    %s\n", encodingShown(file, file->dataEncoding).c_str());
  std::printf("byte-order mark  %u bytes\n", file->bomLength);
}

int runOpen(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  IoeOpenParams params{};
  params.access = args.choice("access", IOE_ACCESS_INPUT);
  params.recordFormat = args.choice("recfm", IOE_RECFM_VARIABLE);
  params.lockMode = args.choice("lock", IOE_LOCK_DEFAULT);
  params.fileEncoding = args.choice("encoding", 0);
  params.dataEncoding = args.choice("data-encoding", 0);
  params.buffered = args.flag("buffered") ? 1 : 0;
  params.recordLength = static_cast<uint32_t>(args.number("record-length", kDefaultRecordLength));
  params.journal = session.journal.get();
  std::u32string name = fromArgument(path);
  QMStatus status = QM_OK;
  IoeFile* file = session.ext->open(session.ext, reinterpret_cast<const QMChar*>(name.data()),
                                    static_cast<int32_t>(name.size()), &params, 0, 0, "qmhost open", &status);
  if (file == nullptr) return reportFailure(session, "open " + named(session, path), status);
  printInformation(file);
  if (args.flag("methods")) printMethods(file);
  status = file->close(file);
  if (status != QM_OK) return reportFailure(session, "close " + named(session, path), status);
  std::printf("closed\n");
  return kSuccess;
}

}  // namespace

// The option names must match the strings runOpen asks for. kAccesses, kRecordFormats, kLockModes
// and kEncodings serve both to parse the options and to describe the opened file, so a value is
// shown under the name it can be typed with. Both encoding options share one table.
std::vector<Command> openCommands() {
  return {{"open",
           "PATH",
           "opens a file, shows its information block and closes it",
           1,
           1,
           {choice("access", kAccesses, "how the file is opened (default: input)"),
            choice("recfm", kRecordFormats, "the record format (default: variable)"),
            choice("lock", kLockModes, "the lock taken on the file (default: default)"),
            choice("encoding", kEncodings, "the encoding of the file's bytes (default: default)", 'e'),
            choice("data-encoding", kEncodings, "the encoding of the data the program handles (default: default)"),
            flag("buffered", 'b', "collect writes and write them in blocks"),
            number("record-length", "N", 0, kMaxRecordLength, "the longest record, in bytes (default: 1024)"),
            flag("methods", 'm', "also show the library's methods chosen for the file")},
           runOpen,
           kOpenDetails}};
}

}  // namespace qmhost_tool
