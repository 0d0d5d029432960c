// qmhost: boots the reference host, loads "qmioe" by name through the
// kernel, runs one command and shuts everything down again.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"

namespace qmhost_tool {

namespace {

std::vector<Command> allCommands() {
  std::vector<Command> commands;
  for (auto family : {versionCommands, pathCommands, openCommands}) {
    auto more = family();
    commands.insert(commands.end(), more.begin(), more.end());
  }
  return commands;
}

void printHelp() {
  std::printf(
      "usage: qmhost [COMMAND [ARGS...]]\n"
      "Drives libqmioe.so through the reference host. Without a command it runs a\n"
      "short demonstration in a temporary folder. 'qmhost COMMAND --help' explains one command.\n\n"
      "commands:\n");
  for (const Command& command : allCommands()) std::printf("  %-8s %-28s %s\n", command.name, command.usage, command.summary);
  std::printf("\nexit status: 0 success, 1 an operation failed, 2 bad usage\n");
}

}  // namespace

const Command* findCommand(const std::string& name) {
  static const std::vector<Command> commands = allCommands();
  for (const Command& command : commands)
    if (name == command.name) return &command;
  return nullptr;
}

int reportFailure(Session& session, const std::string& what, QMStatus status) {
  const char* name = ioe_status_name(status);
  std::fprintf(stderr, "qmhost: %s: %s (0x%08X)\n", what.c_str(), name != nullptr ? name : "unknown status",
               status);
  for (const auto& record : session.journal.records())
    if (!record.inserts.empty()) std::fprintf(stderr, "qmhost: system: %s\n", record.insertUtf8().c_str());
  return kFailed;
}

int reportUsage(const Command& command, const std::string& problem) {
  std::fprintf(stderr, "qmhost %s: %s\nusage: qmhost %s %s\n", command.name, problem.c_str(), command.name,
               command.usage);
  return kUsage;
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

std::u32string fromArgument(const std::string& argument) { return qmhost::fromUtf8(argument); }

std::string toOutput(const QMChar* text, uint32_t length) { return qmhost::toUtf8(text, length); }

}  // namespace qmhost_tool

int main(int argc, char** argv) {
  using namespace qmhost_tool;
  std::vector<std::string> args(argv + 1, argv + argc);
  const Command* command = nullptr;
  if (!args.empty()) {
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
      printHelp();
      return kSuccess;
    }
    command = findCommand(args[0]);
    if (command == nullptr) {
      std::fprintf(stderr, "qmhost: unknown command '%s' (qmhost --help lists them)\n", args[0].c_str());
      return kUsage;
    }
    args.erase(args.begin());
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::printf("usage: qmhost %s %s\n%s\n", command->name, command->usage, command->summary);
      return kSuccess;
    }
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
  int result = command != nullptr ? command->run(session, args) : runDemonstration(session);
  ext->destroy(ext);
  return result;
}
