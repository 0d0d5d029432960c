// What every command shares (command.h): parsing and running it, the
// library's functions by name, and names in and out.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "output.h"
#include "qmioe/paths.h"

namespace qmhost_tool {

int parseOrExplain(const Command& command, const std::vector<std::string>& words, Arguments& args) {
  std::string problem;
  switch (parseArguments(command, words, args, problem)) {
    case Parsed::Help:
      std::printf("%s", commandHelp(command).c_str());
      return kSuccess;
    case Parsed::Usage:
      return reportUsage(command, problem);
    case Parsed::Version:
      return kShowVersion;
    case Parsed::Run:
      break;
  }
  return kRun;
}

int runCommand(Session& session, const Command& command, const std::vector<std::string>& words) {
  Arguments args(command);
  const int done = parseOrExplain(command, words, args);
  if (done == kShowVersion) return runCommand(session, *findCommand("version"), {});
  if (done != kRun) return done;
  session.journal.clear();
  const int result = command.run(session, args);
  // What the command gathered for standard output goes before anything
  // printed after it.
  flushOutput();
  return result;
}

void* libraryFunction(Session& session, const char* name) {
  // The library that holds the extension's destroy operation.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(session.ext->destroy), &info) == 0 || info.dli_fname == nullptr) return nullptr;
  void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  void* function = dlsym(library, name);
  dlclose(library);  // only drops the reference RTLD_NOLOAD took
  return function;
}

std::u32string fromArgument(const std::string& argument) {
  std::u32string name;
  for (unsigned char byte : argument) name.push_back(byte);
  return name;
}

std::string toOutput(const QMChar* text, uint32_t length) {
  std::string out, bytes;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] <= 0xFF) {
      bytes += static_cast<char>(text[i]);
      continue;
    }
    // Not a byte: no name on disk holds it; shown as the character it is.
    out += printable(bytes) + printable(&text[i], 1);
    bytes.clear();
  }
  return out + printable(bytes);
}

bool expandName(Session& session, const std::string& argument, std::string& expanded) {
  auto* expand = libraryFunction<decltype(bkioeexpand_path)>(session, "bkioeexpand_path");
  auto* release = libraryFunction<decltype(bkioeexpand_path_free)>(session, "bkioeexpand_path_free");
  if (expand == nullptr || release == nullptr) return false;
  const std::u32string name = fromArgument(argument);
  QMChar* text = nullptr;
  uint32_t length = 0;
  const QMStatus status = expand(session.ext, units(name), count(name), &text, &length);
  bool bytes = status == QM_OK;
  expanded.clear();
  // Encoding 62 gives each byte of a name as the character of its value.
  for (uint32_t i = 0; bytes && i < length; ++i) {
    bytes = text[i] <= 0xFF;
    expanded += static_cast<char>(text[i]);
  }
  if (text != nullptr) release(session.ext->pool, text);
  return bytes;
}

std::string folderOf(const std::string& expanded) {
  const size_t slash = expanded.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : expanded.substr(0, slash);
}

std::u32string textFromArgument(const std::string& argument) { return qmhost::fromUtf8(argument); }

}  // namespace qmhost_tool

