// qmhost's bash completion made from its command tables (pages.h).
#include <string>
#include <vector>

#include "../command.h"
#include "pages.h"

namespace qmhost_tool {

namespace {

// Words joined by blanks, as compgen -W takes them.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Both forms of a command's options and of the common ones.
std::string optionWords(const Command& command) {
  std::vector<std::string> words;
  for (const std::vector<Option>* options : {&command.options, &commonOptions()})
    for (const Option& option : *options) {
      if (option.letter != 0) words.push_back(std::string("-") + option.letter);
      words.push_back(std::string("--") + option.name);
    }
  return joined(words);
}

// The "case $prev" arm of each choice option: its names as values.
std::string valueArms(const Command& command) {
  std::string arms;
  for (const Option& option : command.options) {
    if (option.kind != OptionKind::Choice) continue;
    std::vector<std::string> names;
    for (const Choice& choice : option.choices->choices) names.push_back(choice.name);
    std::string pattern = option.letter != 0 ? std::string("-") + option.letter + " | " : "";
    arms += "        " + pattern + "--" + option.name + ") values='" + joined(names) + "' ;;\n";
  }
  return arms;
}

}  // namespace

std::string bashCompletion() {
  std::vector<std::string> names;
  for (const Command& command : allCommands()) names.push_back(command.name);
  const std::string commands = joined(names);

  std::string script =
      "# bash completion of qmhost, made by qmhost-pages from qmhost's command tables.\n"
      "_qmhost() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev= prefix= command= values= options= i j\n"
      "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "  # --name=value: bash makes '=' a word of its own, or keeps it in the word.\n"
      "  if [[ $cur == = ]]; then\n"
      "    cur=\n"
      "  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
      "    prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
      "  elif [[ $cur == --*=* ]]; then\n"
      "    prev=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}\n"
      "  fi\n"
      "  # The command is the first word that is no option.\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    [[ ${COMP_WORDS[i]} == -* ]] || { command=${COMP_WORDS[i]}; break; }\n"
      "  done\n"      "  # After \"--\" every word is an operand.\n"
      "  for ((j = i + 1; j < COMP_CWORD; j++)); do\n"
      "    [[ ${COMP_WORDS[j]} == -- ]] && { COMPREPLY=(); return 0; }\n"
      "  done\n"
      "  case $command in\n"
      "    '')\n"
      "      values='" + commands + " help'\n"
      "      options='-h --help --version' ;;\n"
      "    help)\n"
      "      ((i == COMP_CWORD - 1)) && values='" + commands + "' ;;\n";
  for (const Command& command : allCommands()) {
    script += std::string("    ") + command.name + ")\n";
    const std::string arms = valueArms(command);
    if (!arms.empty()) script += "      case $prev in\n" + arms + "      esac\n";
    script += "      options='" + optionWords(command) + "' ;;\n";
  }
  script +=
      "  esac\n"
      "  if [[ $cur == -* && -z $prefix ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      "  elif [[ -n $values ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$values\" -- \"$cur\"))\n"
      "    COMPREPLY=(\"${COMPREPLY[@]/#/$prefix}\")\n"
      "  else\n"
      "    COMPREPLY=()\n"
      "  fi\n"
      "}\n"
      "# Operands and values without names complete as file names.\n"
      "complete -o default -F _qmhost qmhost\n";
  return script;
}

}  // namespace qmhost_tool
