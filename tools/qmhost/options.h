// The command line of every qmhost command: options, operands and help.
//
// How to add a command
// --------------------
// A command is one `Command` entry, returned by its family's function in a
// file of its own (see path_commands.cpp), declared in command.h and listed
// in allCommands() in overview.cpp:
//
//   const ChoiceList kModes{"MODE", {{"fast", 1, "skip the check"}, {"safe", 2, "check first"}}};
//   int runCopy(Session& session, const Arguments& args);
//   Command copy{"cp", "SOURCE TARGET", "copies a file or a directory tree", 2, 2,
//                {flag("recursive", 'r', "copy directories and what they hold"),
//                 choice("mode", kModes, "how to copy (default: safe)"),
//                 number("limit", "N", 1, 1000, "stop after N files", 'n')},
//                runCopy, "More help: paragraphs shown after the summary."};
//
// The parser checks everything declared before the host is booted, so `run`
// sees only valid input: args.operands (their count within the declared
// bounds), args.flag("recursive"), args.choice("mode", 2), args.number(
// "limit", 1000) and args.text(...), each the value given or the fallback.
// Asking for an option the command does not declare aborts, which catches a
// misspelt name in the first test.  Help is made from the declaration,
// valid values included, and so are the manual page and the bash
// completion, at build time (pages/).  Shared value lists (accesses, formats, locks,
// encodings): choices.h.  Names in and out: fromArgument and toOutput in
// command.h.  A failure: return reportFailure(...) (output.h), which prints
// the status name, value, description and journaled system texts.
//
// What the user may type, for every command alike:
// - --name=value and --name value (a value starting with "--" only in the
//   first form); -r, clustered short flags (-al), -n5 and -n 5;
// - "--" ends the options; "-" is an operand, and so is a negative number
//   (-5) unless the command has a digit as a short option;
// - --help or -h anywhere before "--" prints the command's help (exit 0),
//   and --version what 'qmhost version' prints;
// - an unknown option, a repeated one, a missing or bad value and a wrong
//   number of operands are usage errors (exit 2);
// - choice names match without regard to case, "-" or "_" ("UTF_8" is
//   utf-8), aliases too; a list may also take plain numbers, passed to the
//   library unchecked so that its own refusals can be seen;
// - numbers are plain decimal digits within the option's range.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qmhost_tool {

struct Session;

// One valid value of a choice option.
struct Choice {
  const char* name;              // as printed and typed
  uint32_t value;                // what the library is given
  const char* meaning;           // shown in help
  const char* aliases = nullptr;  // other accepted names, ", "-separated, or null
};

struct ChoiceList {
  const char* valueName;         // in help: "MODE"
  std::vector<Choice> choices;
  bool numbers = false;          // plain numbers are accepted too
};

enum class OptionKind { Flag, Text, Choice, Number };

struct Option {
  const char* name;       // the long form without "--": "record-length"
  char letter;            // the short form ('r' for -r), 0 for none
  OptionKind kind;
  const char* valueName;  // in help: "N"; null for a flag
  const char* help;       // what it does, with its default
  const ChoiceList* choices = nullptr;
  uint64_t min = 0, max = 0;  // a number's range
};

// The four kinds of option; letter gives a short form (0: none).
Option flag(const char* name, char letter, const char* help);
Option text(const char* name, const char* valueName, const char* help, char letter = 0);
Option choice(const char* name, const ChoiceList& choices, const char* help, char letter = 0);
Option number(const char* name, const char* valueName, uint64_t min, uint64_t max, const char* help,
              char letter = 0);

// -v, --verbose: what a command that is quiet on success says when asked.
Option verbose();

// The options every command takes besides its own: --help and --version.
const std::vector<Option>& commonOptions();

// The exit statuses of every command, and what each means.
inline constexpr int kSuccess = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;
struct ExitStatus {
  int value;
  const char* meaning;
};
extern const std::vector<ExitStatus> kExitStatuses;

// "exit status: 0 success, 1 ...": the line that ends every help.
std::string exitStatusLine();

struct Command;

// What the parser made of a command line.
class Arguments {
 public:
  explicit Arguments(const Command& command) : command_(&command) {}

  std::vector<std::string> operands;

  bool flag(const char* name) const;
  const std::string& text(const char* name, const std::string& fallback) const;
  uint32_t choice(const char* name, uint32_t fallback) const;
  uint64_t number(const char* name, uint64_t fallback) const;
  const char* commandName() const;

  // Records one option; false when it was given already.
  bool record(const Option& option, const std::string& text, uint64_t value);

 private:
  struct Given {
    std::string text;
    uint64_t value;
  };
  const Given* given(const char* name, OptionKind kind) const;

  const Command* command_;
  std::map<std::string, Given> given_;
};

struct Command {
  const char* name;
  const char* operands;  // the operands in usage form: "DIR NAME [EXT]"
  const char* summary;   // one line
  size_t minOperands, maxOperands;
  std::vector<Option> options;
  int (*run)(Session& session, const Arguments& args);
  const char* details = nullptr;  // more help: paragraphs after the summary
};

enum class Parsed { Run, Help, Version, Usage };

// Parses a command's arguments (the words after its name).  Usage: problem
// says what is wrong, in words that echo the input shortened and escaped.
Parsed parseArguments(const Command& command, const std::vector<std::string>& words, Arguments& args,
                      std::string& problem);

// The command's help: usage, summary, details and every option with its
// valid values.
std::string commandHelp(const Command& command);

// The usage line: "qmhost open PATH [options]".
std::string usageLine(const Command& command);

// The choice whose name or alias matches text (without regard to case, "-"
// or "_"); null when none does.
const Choice* findChoice(const ChoiceList& choices, const std::string& text);

// What help says of a number option's values: "a whole number from 1 to 9".
std::string numberRange(const Option& option);
// What help says of a choice list that takes plain numbers as well.
inline constexpr const char* kNumbersToo = "or a number, given to the library as it stands";

// The other names a choice is accepted by (its aliases), in their order.
std::vector<std::string> aliasesOf(const Choice& choice);

// What help says of a choice: its meaning and then "; also " its aliases.
std::string choiceMeaning(const Choice& choice);

// The name of the choice with this value, or null.
const char* choiceName(const ChoiceList& choices, uint32_t value);

// A decimal number within [min, max]; false for anything else.
bool parseNumber(const std::string& text, uint64_t min, uint64_t max, uint64_t& value);

}  // namespace qmhost_tool
