// qmhost as a whole: what it is, how it is called and what it reads from
// the environment.  Its help, its manual page and its shell completion are
// all made from these and from the commands' own declarations.
#pragma once

#include <string>
#include <vector>

namespace qmhost_tool {

// The usage line's arguments, after "qmhost ".
inline constexpr const char* kToolArguments = "[COMMAND [options] [ARGS...]]";

// What qmhost does, in one line.
inline constexpr const char* kToolPurpose = "drives the qmioe file library through the reference host";

// The paragraphs that explain qmhost, lines wrapped for a terminal; the
// first stands before the list of commands, the second after it.
extern const char* const kToolIntroduction;
extern const char* const kToolNotes;

// A variable of the environment qmhost (or the library it drives) reads.
struct EnvironmentVariable {
  const char* name;
  const char* meaning;
};
extern const std::vector<EnvironmentVariable> kEnvironment;

// What 'qmhost --help' prints.
std::string toolHelp();

}  // namespace qmhost_tool
