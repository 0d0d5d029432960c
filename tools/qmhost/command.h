// The command-line host's commands: each runs one capability of the library
// on a booted host with the extension loaded.  How a command declares its
// options and help: options.h.  What it prints on failure: output.h.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "output.h"
#include "qmhost/host.hpp"
#include "qmioe/qmioe.h"

namespace qmhost_tool {

struct Session {
  qmhost::Host& host;
  IoeExtension* ext;
  qmhost::Journal& journal;  // the extension's journal: system texts of failures
};

// Finds a command by name; null when there is none.
const Command* findCommand(const std::string& name);

// Every command, in the order help lists them (overview.cpp).
const std::vector<Command>& allCommands();

// Parses a command's words and prints its help or the usage error: kRun to
// go on, kShowVersion for --version, else the exit status to end with.
inline constexpr int kRun = -1;
inline constexpr int kShowVersion = -2;
int parseOrExplain(const Command& command, const std::vector<std::string>& words, Arguments& args);

// Parses words for a command and runs it on the session (the journal is
// cleared first, so a failure shows its own system texts only); help and
// usage errors are printed and give their exit status.
int runCommand(Session& session, const Command& command, const std::vector<std::string>& words);

// A function the loaded library exports by name (the library is loaded by
// the host, not linked); null when it has none.
void* libraryFunction(Session& session, const char* name);
template <typename Function>
Function* libraryFunction(Session& session, const char* name) {
  return reinterpret_cast<Function*>(libraryFunction(session, name));
}

// Names (paths, file names) travel byte for byte: each byte of the argument
// becomes the character of that value, which encoding 62 (ISO-8859-1 in the
// reference host) turns back into the same byte on disk, so a name typed in
// UTF-8 is stored in UTF-8 and any name on disk can be given.  Names the
// library returns are printed the other way round, escaped (printable()).
std::u32string fromArgument(const std::string& argument);
std::string toOutput(const QMChar* text, uint32_t length);
// The name as the library expands it, as the bytes of the system path;
// false when it cannot be expanded.
bool expandName(Session& session, const std::string& argument, std::string& expanded);
// The folder that holds an expanded name: "/a" of "/a/b", "/" of "/b".
std::string folderOf(const std::string& expanded);
// Text that is data (a record's contents), not a name: UTF-8 decoded.
std::u32string textFromArgument(const std::string& argument);
// Such text as the library takes it: its characters and their count.
inline const QMChar* units(const std::u32string& text) { return reinterpret_cast<const QMChar*>(text.data()); }
inline uint32_t count(const std::u32string& text) { return static_cast<uint32_t>(text.size()); }

// Each command family registers its commands here.
std::vector<Command> versionCommands();
std::vector<Command> openCommands();
std::vector<Command> pathCommands();
std::vector<Command> recordCommands();
std::vector<Command> convertCommands();
std::vector<Command> fsCommands();
std::vector<Command> directoryCommands();
std::vector<Command> formatCommands();

// The demonstration run when no command is given.
int runDemonstration(Session& session);

}  // namespace qmhost_tool
