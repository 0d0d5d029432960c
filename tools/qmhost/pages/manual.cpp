// qmhost(1) made from the tables help is made from (pages.h).
#include <string>
#include <vector>

#include "../command.h"
#include "../overview.h"
#include "pages.h"

namespace qmhost_tool {

namespace {

// Text as roff prints it: backslashes and minus signs escaped (a "\-" is
// never a place to break or hyphenate a line, so options stay whole), and a
// line that would start with a control character guarded.
std::string roff(const std::string& text) {
  std::string out = text.empty() || (text[0] != '.' && text[0] != '\'') ? "" : "\\&";
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

// Help's paragraphs, wrapped for a terminal, as filled roff paragraphs.
std::string paragraphs(const std::string& text) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    std::string paragraph = text.substr(start, end - start);
    for (char& c : paragraph)
      if (c == '\n') c = ' ';
    out += ".PP\n" + roff(paragraph) + "\n";
    start = end + 2;
  }
  return out;
}

// Text in a font, then the regular one again.
std::string inFont(char font, const std::string& text) {
  std::string out = "\\f";
  out += font;
  out += roff(text);
  return out += "\\fR";
}
std::string bold(const std::string& text) { return inFont('B', text); }
std::string italic(const std::string& text) { return inFont('I', text); }

// One option as a tagged paragraph: "-e, --encoding ENCODING" and its help,
// then the range of a number or the values of a choice (a list shown once a
// command: the next option that takes it refers to it).
std::string option(const Option& option, std::vector<const ChoiceList*>& shown) {
  // Appended piece by piece: GCC 12 takes "literal" + a temporary string
  // for an overlapping copy (-Wrestrict).
  std::string out = ".TP\n";
  if (option.letter != 0) (out += bold(std::string("-") + option.letter)) += ", ";
  out += bold(std::string("--") + option.name);
  if (option.valueName != nullptr) (out += " ") += italic(option.valueName);
  ((out += "\n") += roff(option.help)) += "\n";
  if (option.kind == OptionKind::Number)
    (((out += ".br\n") += italic(option.valueName)) += ": ") += roff(numberRange(option)) + "\n";
  if (option.kind != OptionKind::Choice) return out;
  for (const ChoiceList* seen : shown)
    if (seen == option.choices) return ((out += ".br\n") += italic(option.valueName)) += ": as above\n";
  shown.push_back(option.choices);
  // The values close together, as help lists them.
  out += ".RS\n.PD 0\n";
  for (const Choice& choice : option.choices->choices)
    (((out += ".TP\n") += bold(choice.name)) += "\n") += roff(choiceMeaning(choice)) + "\n";
  if (option.choices->numbers) ((out += ".TP\n") += roff(kNumbersToo)) += "\n";
  return out += ".PD\n.RE\n";
}

std::string command(const Command& command) {
  std::string out = ".SS \"" + roff(usageLine(command)) + "\"\n" + roff(command.summary) + "\n";
  if (command.details != nullptr) out += paragraphs(command.details);
  std::vector<const ChoiceList*> shown;
  for (const Option& declared : command.options) out += option(declared, shown);
  return out;
}

}  // namespace

std::string manualPage(const std::string& version) {
  std::string page = ".\\\" qmhost(1), made by qmhost-pages from qmhost's command tables.\n";
  page += ".TH QMHOST 1 \"\" \"qmioe " + roff(version) + "\" \"User Commands\"\n";
  // Options and names must come out as typed: no hyphenation, no
  // stretched blanks.
  page += ".nh\n.ad l\n";
  page += ".SH NAME\nqmhost \\- " + roff(kToolPurpose) + "\n";
  page += ".SH SYNOPSIS\n" + bold("qmhost") + " " + roff(kToolArguments) + "\n";
  page += ".SH DESCRIPTION\n" + paragraphs(kToolIntroduction) + paragraphs(kToolNotes);
  page += ".SH COMMANDS\n";
  for (const Command& each : allCommands()) page += command(each);
  page += ".SH OPTIONS\nEvery command takes these besides its own.\n";
  std::vector<const ChoiceList*> shown;
  for (const Option& common : commonOptions()) page += option(common, shown);
  page += ".SH \"EXIT STATUS\"\n";
  for (const ExitStatus& status : kExitStatuses)
    page += ".TP\n" + bold(std::to_string(status.value)) + "\n" + roff(status.meaning) + "\n";
  page += ".SH ENVIRONMENT\n";
  for (const EnvironmentVariable& variable : kEnvironment)
    page += ".TP\n" + bold(variable.name) + "\n" + roff(variable.meaning) + "\n";
  return page;
}

}  // namespace qmhost_tool
