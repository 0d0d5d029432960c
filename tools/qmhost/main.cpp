// qmhost: boots the reference host, loads "qmioe" by name through the
// kernel, runs one command and shuts everything down again.
#include <dlfcn.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "qmioe/paths.h"

namespace qmhost_tool {

namespace {

void printHelp() {
  std::printf(
      "usage: qmhost [COMMAND [options] [ARGS...]]\n"
      "Drives libqmioe.so through the reference host. Without a command it runs a\n"
      "short demonstration in a temporary folder.\n\n"
      "commands:\n");
  for (const Command& command : allCommands()) std::printf("  %-9s %s\n", command.name, command.summary);
  std::printf(
      "\n'qmhost COMMAND --help' explains a command and lists the values of its options.\n"
      "Options: --name=value or --name value; -- ends the options; --version shows the\n"
      "versions. Names are expanded as 'qmhost expand' shows ($NAME, ~, relative names\n"
      "made absolute); ${NAME} braces have no meaning. '-' is standard input or output\n"
      "for cat, convert and write.\n"
      "exit status: 0 success, 1 an operation failed, 2 bad usage\n");
}

bool isHelp(const std::string& word) { return word == "--help" || word == "-h" || word == "help"; }

constexpr int kRun = -1;
constexpr int kShowVersion = -2;

// Parses a command's words; kRun to go on, kShowVersion for --version, else
// the exit status once help or the usage error is printed.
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

}  // namespace

const std::vector<Command>& allCommands() {
  static const std::vector<Command> commands = [] {
    std::vector<Command> all;
    for (auto family : {versionCommands, pathCommands, openCommands, recordCommands, convertCommands, fsCommands,
                        directoryCommands, formatCommands}) {
      auto more = family();
      all.insert(all.end(), more.begin(), more.end());
    }
    return all;
  }();
  return commands;
}

const Command* findCommand(const std::string& name) {
  for (const Command& command : allCommands())
    if (name == command.name) return &command;
  return nullptr;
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

namespace {

int runQmhost(std::vector<std::string> words) {
  using namespace qmhost_tool;
  const Command* command = nullptr;
  if (!words.empty()) {
    if (isHelp(words[0])) {
      if (words.size() == 1 || findCommand(words[1]) == nullptr) {
        printHelp();
        return kSuccess;
      }
      words = {words[1], "--help"};
    }
    if (words[0] == "--version") words = {"version"};
    command = findCommand(words[0]);
    if (command == nullptr) {
      const char* kind = words[0].rfind('-', 0) == 0 ? "unknown option" : "unknown command";
      std::fprintf(stderr, "qmhost: %s '%s' ('qmhost --help' lists the commands)\n", kind, echo(words[0]).c_str());
      return kUsage;
    }
    words.erase(words.begin());
    // Help and usage errors need no host.
    Arguments args(*command);
    if (int done = parseOrExplain(*command, words, args); done != kRun && done != kShowVersion) return done;
  }

  qmhost::Host host;
  auto* ext = reinterpret_cast<IoeExtension*>(host.loadExtension("qmioe"));
  if (ext == nullptr) {
    std::fprintf(stderr, "qmhost: cannot load qmioe: %s\n", host.lastLoadError().c_str());
    return kFailed;
  }
  auto journal = host.newJournal();
  // The host owns the extension's journal word; the library only reads it.
  ext->journal = journal->get();
  Session session{host, ext, *journal};
  int result = command != nullptr ? runCommand(session, *command, words) : runDemonstration(session);
  ext->destroy(ext);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // The locale's character set is the text encoding of cat, write and convert.
  std::setlocale(LC_CTYPE, "");
  qmhost_tool::startOutput();
  return qmhost_tool::finishOutput(runQmhost(std::vector<std::string>(argv + 1, argv + argc)));
}
