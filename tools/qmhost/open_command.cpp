// qmhost open: opens a file through the extension's open slot, shows its
// information block and the methods chosen for it, and closes it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "command.h"
#include "qmioe/file.h"

namespace qmhost_tool {

namespace {

using Names = std::map<std::string, uint32_t>;

const Names kAccesses = {{"append", IOE_ACCESS_APPEND}, {"input", IOE_ACCESS_INPUT},
                         {"output", IOE_ACCESS_OUTPUT}, {"update", IOE_ACCESS_UPDATE}};
const Names kFormats = {{"variable", IOE_RECFM_VARIABLE}, {"binary", IOE_RECFM_BINARY}, {"stream", IOE_RECFM_STREAM}};
const Names kLocks = {{"default", IOE_LOCK_DEFAULT},     {"none", IOE_LOCK_NONE}, {"shared", IOE_LOCK_SHARED},
                      {"exclusive", IOE_LOCK_EXCLUSIVE}, {"wait", IOE_LOCK_WAIT}};
const Names kEncodings = {{"default", 0},       {"utf-8", QM_ENC_UTF8},      {"iso-8859-15", 21},
                          {"windows-1252", 22}, {"ibm-1047", 23},            {"utf-16be", QM_ENC_UTF16BE},
                          {"utf-16le", QM_ENC_UTF16LE}, {"utf-32be", QM_ENC_UTF32BE}, {"utf-32le", QM_ENC_QMCHAR},
                          {"os", QM_ENC_OS}};

const char* kOpenUsage =
    "PATH [--access append|input|output|update] [--recfm variable|binary|stream] "
    "[--lock default|none|shared|exclusive|wait] [--encoding FILE[,DATA]] [--buffered] [--record-length N]";

std::string nameOf(const Names& names, uint32_t value) {
  for (const auto& [name, number] : names)
    if (number == value) return name;
  return "?";
}

// A name from the table, or a plain number.
bool lookUp(const Names& names, const std::string& text, uint32_t& value) {
  auto found = names.find(text);
  if (found != names.end()) {
    value = found->second;
    return true;
  }
  char* end = nullptr;
  unsigned long number = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || number > UINT32_MAX) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

// The library's exported name of a method, from its dynamic symbols.
std::string methodName(const void* method) {
  if (method == nullptr) return "-";
  Dl_info info{};
  if (dladdr(method, &info) != 0 && info.dli_sname != nullptr && info.dli_saddr == method) return info.dli_sname;
  return "?";
}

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
  for (const auto& [slot, method] : slots) std::printf("  %-16s %s\n", slot, methodName(method).c_str());
}

void printInformation(const IoeFile* file) {
  std::printf("path             %s\n", toOutput(file->infoPath, file->infoPathLength).c_str());
  std::printf("access           %u %s\n", file->infoAccess, nameOf(kAccesses, file->infoAccess).c_str());
  std::printf("buffered         %u\n", file->infoBuffered);
  std::printf("record length    %u\n", file->infoRecordLength);
  std::printf("record format    %u %s\n", file->infoRecordFormat, nameOf(kFormats, file->infoRecordFormat).c_str());
  std::printf("aux flag         %u\n", file->infoAuxFlag);
  std::printf("lock mode        %u %s\n", file->infoLockMode, nameOf(kLocks, file->infoLockMode).c_str());
  std::printf("caller words     %u\n", file->infoCallerWordCount);
  std::printf("file encoding    %u %s\n", file->fileEncoding, nameOf(kEncodings, file->fileEncoding).c_str());
  std::printf("data encoding    %u %s\n", file->dataEncoding, nameOf(kEncodings, file->dataEncoding).c_str());
  std::printf("byte-order mark  %u bytes\n", file->bomLength);
}

// Reads the options into the open block; false with a problem for bad usage.
bool parseOptions(const std::vector<std::string>& args, IoeOpenParams& params, std::string& path,
                  std::string& problem) {
  params.access = IOE_ACCESS_INPUT;
  params.recordFormat = IOE_RECFM_VARIABLE;
  params.recordLength = 1024;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--buffered") {
      params.buffered = 1;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      if (!path.empty()) return problem = "more than one path", false;
      path = arg;
      continue;
    }
    if (i + 1 == args.size()) return problem = arg + " needs a value", false;
    const std::string& value = args[++i];
    bool known = true;
    if (arg == "--access") {
      known = lookUp(kAccesses, value, params.access);
    } else if (arg == "--recfm") {
      known = lookUp(kFormats, value, params.recordFormat);
    } else if (arg == "--lock") {
      known = lookUp(kLocks, value, params.lockMode);
    } else if (arg == "--record-length") {
      known = lookUp({}, value, params.recordLength);
    } else if (arg == "--encoding") {
      size_t comma = value.find(',');
      known = lookUp(kEncodings, value.substr(0, comma), params.fileEncoding) &&
              (comma == std::string::npos || lookUp(kEncodings, value.substr(comma + 1), params.dataEncoding));
    } else {
      return problem = "unknown option " + arg, false;
    }
    if (!known) return problem = "bad value '" + value + "' for " + arg, false;
  }
  if (path.empty()) return problem = "a path is needed", false;
  return true;
}

int runOpen(Session& session, const std::vector<std::string>& args) {
  IoeOpenParams params{};
  std::string path, problem;
  if (!parseOptions(args, params, path, problem)) return reportUsage(*findCommand("open"), problem);
  params.journal = session.journal.get();
  std::u32string name = fromArgument(path);
  QMStatus status = QM_OK;
  IoeFile* file = session.ext->open(session.ext, reinterpret_cast<const QMChar*>(name.data()),
                                    static_cast<int32_t>(name.size()), &params, 0, 0, "qmhost open", &status);
  if (file == nullptr) return reportFailure(session, "open " + path, status);
  printInformation(file);
  printMethods(file);
  status = file->close(file);
  if (status != QM_OK) return reportFailure(session, "close " + path, status);
  std::printf("closed\n");
  return kSuccess;
}

}  // namespace

std::vector<Command> openCommands() {
  return {{"open", kOpenUsage, "opens a file, shows its information block and methods, and closes it", runOpen}};
}

}  // namespace qmhost_tool
