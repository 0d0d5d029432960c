// qmhost's list of commands and its general help (overview.h).
#include "overview.h"

#include <cstdio>

#include "command.h"

namespace qmhost_tool {

const char* const kToolIntroduction =
    "Drives libqmioe.so through the reference host. Without a command it runs a\n"
    "short demonstration in a temporary folder.";

const char* const kToolNotes =
    "'qmhost COMMAND --help' explains a command and lists the values of its options.\n"
    "Options: --name=value or --name value; -- ends the options; --version shows the\n"
    "versions. Names are expanded as 'qmhost expand' shows ($NAME, ~, relative names\n"
    "made absolute); ${NAME} braces have no meaning. '-' is standard input or output\n"
    "for cat, convert and write.";

// Each meaning fits on a line of help.
const std::vector<EnvironmentVariable> kEnvironment{
    {"HOME", "the home folder that ~ stands for in a name"},
    {"TZ", "the time zone of the times shown (ls -l, info)"},
    {"QMHOST_EXTENSION_PATH", "folders (a:b) to load the library and siblings from"},
    {"LC_ALL", "the locale, whose character set is 'default' text"},
    {"LC_CTYPE", "the locale when LC_ALL is not set"},
    {"LANG", "the locale when neither of those is set"},
    {"TMPDIR", "where the demonstration works (default /tmp)"},
};

std::string toolHelp() {
  std::string help = std::string("usage: qmhost ") + kToolArguments + "\n" + kToolIntroduction + "\n\ncommands:\n";
  char line[256];
  for (const Command& command : allCommands()) {
    std::snprintf(line, sizeof line, "  %-9s %s\n", command.name, command.summary);
    help += line;
  }
  help += std::string("\n") + kToolNotes + "\n\nenvironment:\n";
  for (const EnvironmentVariable& variable : kEnvironment) {
    std::snprintf(line, sizeof line, "  %-22s %s\n", variable.name, variable.meaning);
    help += line;
  }
  return help + "\n" + exitStatusLine();
}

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

}  // namespace qmhost_tool
