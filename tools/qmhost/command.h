// The command-line host's commands: each runs one capability of the library
// on a booted host with the extension loaded.
#pragma once

#include <string>
#include <vector>

#include "qmhost/host.hpp"
#include "qmioe/qmioe.h"

namespace qmhost_tool {

// Exit statuses of every command.
inline constexpr int kSuccess = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

struct Session {
  qmhost::Host& host;
  IoeExtension* ext;
  qmhost::Journal& journal;  // the extension's journal: system texts of failures
};

struct Command {
  const char* name;
  const char* usage;    // the arguments, e.g. "PATH"
  const char* summary;  // one line
  int (*run)(Session& session, const std::vector<std::string>& args);
};

// Reports a failed operation on standard error (status name, value and any
// journaled system text) and returns kFailed.
int reportFailure(Session& session, const std::string& what, QMStatus status);

// Reports bad usage of a command on standard error and returns kUsage.
int reportUsage(const Command& command, const std::string& problem);

// Finds a command by name; null when there is none.
const Command* findCommand(const std::string& name);

// A function the loaded library exports by name (the library is loaded by
// the host, not linked); null when it has none.
void* libraryFunction(Session& session, const char* name);
template <typename Function>
Function* libraryFunction(Session& session, const char* name) {
  return reinterpret_cast<Function*>(libraryFunction(session, name));
}

// QMChar text from a UTF-8 argument, and UTF-8 from QMChar text.
std::u32string fromArgument(const std::string& argument);
std::string toOutput(const QMChar* text, uint32_t length);

// Each command family registers its commands here.
std::vector<Command> versionCommands();
std::vector<Command> openCommands();
std::vector<Command> pathCommands();

// The demonstration run when no command is given.
int runDemonstration(Session& session);

}  // namespace qmhost_tool
