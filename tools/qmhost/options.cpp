// The command-line parser shared by every qmhost command (see options.h).
#include "options.h"

#include <cstdio>
#include <cstdlib>

#include "output.h"

namespace qmhost_tool {

// Turns a command's declaration into a parser and a help text. parseArguments walks the words and
// hands each option word to parseLong or parseShort; both end in take(), which checks the value
// and records it in Arguments. The command then reads it back through the getters, which look the
// declaration up again through command_, so the Command must outlive its Arguments. commandHelp
// reads the same declarations, so ranges and valid values are stated once. Parse errors are
// returned in problem, not printed.
Option flag(const char* name, char letter, const char* help) {
  return {name, letter, OptionKind::Flag, nullptr, help};
}

Option text(const char* name, const char* valueName, const char* help, char letter) {
  return {name, letter, OptionKind::Text, valueName, help};
}

// Keeps the address of the list, not a copy, so choices must live as long as the option.
// commandHelp also relies on that address to recognise a list it has shown before.
Option choice(const char* name, const ChoiceList& choices, const char* help, char letter) {
  return {name, letter, OptionKind::Choice, choices.valueName, help, &choices};
}

Option number(const char* name, const char* valueName, uint64_t min, uint64_t max, const char* help, char letter) {
  return {name, letter, OptionKind::Number, valueName, help, nullptr, min, max};
}

Option verbose() { return flag("verbose", 'v', "say what was done"); }

const std::vector<Option>& commonOptions() {
  static const std::vector<Option> options{flag("help", 'h', "this help"),
                                           flag("version", 0, "the versions, as 'qmhost version' shows them")};
  return options;
}

const std::vector<ExitStatus> kExitStatuses{
    {kSuccess, "success"}, {kFailed, "an operation failed"}, {kUsage, "bad usage"}};

std::string exitStatusLine() {
  std::string line = "exit status:";
  for (const ExitStatus& status : kExitStatuses)
    line += (&status == &kExitStatuses.front() ? " " : ", ") + std::to_string(status.value) + " " + status.meaning;
  return line + "\n";
}

namespace {

// Lower case without "-", "_" and blanks: the form names are compared in.
std::string folded(const std::string& text) {
  std::string result;
  for (char c : text) {
    // "UTF_8", "utf-8" and "Utf 8" all become "utf8", so two names in one list must differ in more
    // than these characters, or the earlier one wins.
    if (c == '-' || c == '_' || c == ' ') continue;
    result += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

std::string choiceNames(const ChoiceList& choices) {
  std::string names;
  for (const Choice& choice : choices.choices) names += (names.empty() ? "" : ", ") + std::string(choice.name);
  if (choices.numbers) names += ", or a number";
  return names;
}

std::string longForm(const Option& option) { return std::string("--") + option.name; }

// How the option was written in the message: "-r" when given short.
std::string spelled(const Option& option, bool asLetter) {
  return asLetter ? std::string("-") + option.letter : longForm(option);
}

// Option names must match exactly: they are not folded as choice values are, and a shortened name
// is not completed. The result points into command.options.
const Option* findLong(const Command& command, const std::string& name) {
  for (const Option& option : command.options)
    if (name == option.name) return &option;
  return nullptr;
}

// An option without a short form holds 0, which must be ruled out before the letters are compared.
const Option* findShort(const Command& command, char letter) {
  for (const Option& option : command.options)
    if (option.letter != 0 && option.letter == letter) return &option;
  return nullptr;
}

bool isHelp(const std::string& word) { return word == "--help" || word == "-h"; }

// "-5" and "-1.5" are numbers, not options, for a command without digit
// short options.
bool isNegativeNumber(const Command& command, const std::string& word) {
  // Only the character after the dash decides, so "-5x" counts as well, while "-.5" is read as an
  // option.
  if (word.size() < 2 || word[0] != '-' || word[1] < '0' || word[1] > '9') return false;
  for (const Option& option : command.options)
    if (option.letter >= '0' && option.letter <= '9') return false;
  return true;
}

// Checks a value and records the option; false with a problem.
bool take(const Option& option, bool asLetter, const std::string& value, Arguments& args, std::string& problem) {
  uint64_t number = 0;
  if (option.kind == OptionKind::Choice) {
    const Choice* found = findChoice(*option.choices, value);
    if (found != nullptr) {
      number = found->value;
    } else if (!option.choices->numbers || !parseNumber(value, 0, UINT32_MAX, number)) {
      problem = "bad value '" + echo(value) + "' for " + spelled(option, asLetter) + " (valid: " +
                choiceNames(*option.choices) + ")";
      return false;
    }
  } else if (option.kind == OptionKind::Number && !parseNumber(value, option.min, option.max, number)) {
    problem = "bad value '" + echo(value) + "' for " + spelled(option, asLetter) + " (" + numberRange(option) + ")";
    return false;
  }
  if (!args.record(option, value, number)) {
    problem = spelled(option, asLetter) + " is given more than once";
    return false;
  }
  return true;
}

// One "--name" or "--name=value" word; next is the index of the word after it.
bool parseLong(const Command& command, const std::vector<std::string>& words, size_t& next, Arguments& args,
               std::string& problem) {
  const std::string& word = words[next++];
  size_t equals = word.find('=');
  // In "--mode=fast" the "=" is at 6, so the name is the 4 characters from 2 on. Only the first
  // "=" splits; later ones belong to the value.
  std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  const Option* option = findLong(command, name);
  if (option == nullptr) {
    problem = "unknown option --" + echo(name);
    return false;
  }
  if (option->kind == OptionKind::Flag) {
    if (equals != std::string::npos) {
      problem = longForm(*option) + " takes no value";
      return false;
    }
    return take(*option, false, "", args, problem);
  }
  // An empty value, as in "--name=", still reaches take(): a text option accepts it, a choice or
  // number refuses it.
  if (equals != std::string::npos) return take(*option, false, word.substr(equals + 1), args, problem);
  // "--lock --access input" forgot the lock's value; a value that starts
  // with "--" is given as --name=value.
  if (next == words.size() || words[next].rfind("--", 0) == 0) {
    problem = longForm(*option) + " needs a value (" + option->valueName + ")";
    return false;
  }
  return take(*option, false, words[next++], args, problem);
}

// One "-abc" word: flags, the last of which may take the rest or the next word.
bool parseShort(const Command& command, const std::vector<std::string>& words, size_t& next, Arguments& args,
                std::string& problem) {
  const std::string& word = words[next++];
  for (size_t i = 1; i < word.size(); ++i) {
    const Option* option = findShort(command, word[i]);
    if (option == nullptr) {
      problem = "unknown option -" + echo(word.substr(i, 1));
      return false;
    }
    if (option->kind == OptionKind::Flag) {
      if (!take(*option, true, "", args, problem)) return false;
      continue;
    }
    // Whatever follows the letter is its value, even if it looks like more letters: with a flag a
    // and a number n, "-an5" records a and then gives n the value "5".
    if (i + 1 < word.size()) return take(*option, true, word.substr(i + 1), args, problem);
    if (next == words.size()) {
      problem = spelled(*option, true) + " needs a value (" + option->valueName + ")";
      return false;
    }
    return take(*option, true, words[next++], args, problem);
  }
  return true;
}

}  // namespace

const Arguments::Given* Arguments::given(const char* name, OptionKind kind) const {
  // The declaration is checked before the lookup, so a wrong name or kind aborts on every run, not
  // just when the user happens to give the option.
  const Option* declared = findLong(*command_, name);
  if (declared == nullptr || declared->kind != kind) {
    std::fprintf(stderr, "qmhost %s: asks for option --%s, which it does not declare so\n", command_->name, name);
    std::abort();
  }
  auto found = given_.find(name);
  return found == given_.end() ? nullptr : &found->second;
}

bool Arguments::flag(const char* name) const { return given(name, OptionKind::Flag) != nullptr; }

// Returns a reference to the stored text or to fallback itself. When fallback is a literal, the
// temporary string ends with the statement, so copy the result there.
const std::string& Arguments::text(const char* name, const std::string& fallback) const {
  const Given* found = given(name, OptionKind::Text);
  return found != nullptr ? found->text : fallback;
}

// The cast loses nothing: declared values are 32 bits wide, and take() limits plain numbers to
// UINT32_MAX.
uint32_t Arguments::choice(const char* name, uint32_t fallback) const {
  const Given* found = given(name, OptionKind::Choice);
  return found != nullptr ? static_cast<uint32_t>(found->value) : fallback;
}

// The fallback is not held to the option's range, so it can be a value the user cannot type.
uint64_t Arguments::number(const char* name, uint64_t fallback) const {
  const Given* found = given(name, OptionKind::Number);
  return found != nullptr ? found->value : fallback;
}

const char* Arguments::commandName() const { return command_->name; }

bool Arguments::record(const Option& option, const std::string& text, uint64_t value) {
  // emplace leaves an existing entry as it is, so the first value given survives a refused repeat.
  return given_.emplace(option.name, Given{text, value}).second;
}

Parsed parseArguments(const Command& command, const std::vector<std::string>& words, Arguments& args,
                      std::string& problem) {
  for (const std::string& word : words) {
    if (word == "--") break;
    if (isHelp(word)) return Parsed::Help;
    if (word == "--version") return Parsed::Version;
  }
  bool optionsEnded = false;
  for (size_t next = 0; next < words.size();) {
    const std::string& word = words[next];
    if (optionsEnded || word == "-" || word.empty() || word[0] != '-' || isNegativeNumber(command, word)) {
      args.operands.push_back(word);
      ++next;
    } else if (word == "--") {
      optionsEnded = true;
      ++next;
    } else if (word[1] == '-') {
      if (!parseLong(command, words, next, args, problem)) return Parsed::Usage;
    } else if (!parseShort(command, words, next, args, problem)) {
      return Parsed::Usage;
    }
  }
  if (args.operands.size() < command.minOperands) {
    problem = args.operands.empty() ? std::string("needs ") + command.operands
                                    : std::string("too few arguments (it takes ") + command.operands + ")";
    return Parsed::Usage;
  }
  if (args.operands.size() > command.maxOperands) {
    problem = command.maxOperands == 0 ? "takes no arguments (given '" + echo(args.operands[0]) + "')"
                                       : "too many arguments (it takes " + std::string(command.operands) +
                                             "; one more was '" + echo(args.operands[command.maxOperands]) + "')";
    return Parsed::Usage;
  }
  return Parsed::Run;
}

std::string usageLine(const Command& command) {
  std::string line = std::string("qmhost ") + command.name;
  if (!command.options.empty()) line += " [options]";
  // A command without operands must declare an empty string here, not null.
  if (*command.operands != '\0') line += std::string(" ") + command.operands;
  return line;
}

std::string commandHelp(const Command& command) {
  std::string help = "usage: " + usageLine(command) + "\n" + command.summary + "\n";
  if (command.details != nullptr) help += std::string("\n") + command.details + "\n";
  help += "\noptions:\n";
  auto line = [&help](const std::string& left, const std::string& right) {
    constexpr size_t kColumn = 26;
    help += "  " + left;
    help += left.size() + 2 < kColumn ? std::string(kColumn - 2 - left.size(), ' ') : "\n" + std::string(kColumn, ' ');
    help += right + "\n";
  };
  std::vector<const ChoiceList*> shown;
  auto listed = [&shown](const ChoiceList* choices) {
    for (const ChoiceList* seen : shown)
      if (seen == choices) return true;
    shown.push_back(choices);
    return false;
  };
  std::vector<Option> options = command.options;
  options.insert(options.end(), commonOptions().begin(), commonOptions().end());
  for (const Option& option : options) {
    std::string left = option.letter != 0 ? std::string("-") + option.letter + ", " : "";
    left += longForm(option);
    if (option.valueName != nullptr) left += std::string(" ") + option.valueName;
    line(left, option.help);
    if (option.kind == OptionKind::Number)
      line("", std::string(option.valueName) + ": " + numberRange(option));
    if (option.kind != OptionKind::Choice) continue;
    if (listed(option.choices)) {
      line("", std::string(option.valueName) + ": as above");
      continue;
    }
    for (const Choice& choice : option.choices->choices) {
      std::string names = std::string("  ") + choice.name;
      line("", names + std::string(names.size() < 16 ? 16 - names.size() : 1, ' ') + choiceMeaning(choice));
    }
    if (option.choices->numbers) line("", std::string("  ") + kNumbersToo);
  }
  return help + "\n" + exitStatusLine();
}

std::string choiceMeaning(const Choice& choice) {
  std::string meaning = choice.meaning, also;
  for (const std::string& alias : aliasesOf(choice)) also += (also.empty() ? "; also " : ", ") + alias;
  return meaning + also;
}

std::string numberRange(const Option& option) {
  return "a whole number from " + std::to_string(option.min) + " to " + std::to_string(option.max);
}

const Choice* findChoice(const ChoiceList& choices, const std::string& text) {
  const std::string wanted = folded(text);
  // Input such as "-" or "_" folds to nothing and must not match anything.
  if (wanted.empty()) return nullptr;
  // Each choice is tried with its aliases before the next one, so an earlier alias beats a later
  // name.
  for (const Choice& choice : choices.choices) {
    if (folded(choice.name) == wanted) return &choice;
    for (const std::string& alias : aliasesOf(choice))
      if (folded(alias) == wanted) return &choice;
  }
  return nullptr;
}

std::vector<std::string> aliasesOf(const Choice& choice) {
  std::vector<std::string> names;
  if (choice.aliases == nullptr) return names;
  std::string rest = choice.aliases;
  // Traced for "u8, utf8" (8 characters): the comma at 2 gives "u8", then start is 3 and the end
  // of the text counts as a comma, giving " utf8" without its blank. start becomes 9 and the loop
  // ends. A trailing comma only yields an empty piece, which is dropped.
  for (size_t start = 0; start <= rest.size();) {
    size_t comma = rest.find(',', start);
    if (comma == std::string::npos) comma = rest.size();
    std::string alias = rest.substr(start, comma - start);
    while (!alias.empty() && alias.front() == ' ') alias.erase(alias.begin());
    if (!alias.empty()) names.push_back(alias);
    start = comma + 1;
  }
  return names;
}

const char* choiceName(const ChoiceList& choices, uint32_t value) {
  // When choices share a value, the first one listed gives the name.
  for (const Choice& choice : choices.choices)
    if (choice.value == value) return choice.name;
  return nullptr;
}

bool parseNumber(const std::string& text, uint64_t min, uint64_t max, uint64_t& value) {
  // UINT64_MAX has 20 digits. Longer input is refused even if it only has leading zeros.
  if (text.empty() || text.size() > 20) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before it can happen. After 1844674407370955161, a digit 5 passes and
    // gives exactly UINT64_MAX, while for 6 the limit drops to 1844674407370955160 and the number
    // is refused.
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  if (result < min || result > max) return false;
  // Written only on success, so on failure the caller's value stays as it was.
  value = result;
  return true;
}

}  // namespace qmhost_tool
