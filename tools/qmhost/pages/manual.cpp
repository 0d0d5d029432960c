// qmhost(1) made from the tables help is made from (pages.h).
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "../command.h"
#include "../overview.h"
#include "pages.h"

namespace qmhost_tool {

namespace {

// The pieces one after the other.  Appending each keeps GCC 12 from taking
// "literal" + a temporary string for an overlapping copy (-Wrestrict).
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

// Text as roff prints it: backslashes and minus signs escaped (a "\-" is
// never a place to break a line, so names and options stay whole), and a
// line that would start with a control character guarded.
std::string roff(std::string_view text) {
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
std::string paragraphs(std::string_view text) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string paragraph(text.substr(start, end - start));
    for (char& c : paragraph)
      if (c == '\n') c = ' ';
    out += cat({".PP\n", roff(paragraph), "\n"});
    start = end + 2;
  }
  return out;
}

std::string bold(std::string_view text) { return cat({"\\fB", roff(text), "\\fR"}); }
std::string italic(std::string_view text) { return cat({"\\fI", roff(text), "\\fR"}); }

// A tagged paragraph: the tag on a line of its own, the text indented.
std::string tagged(std::string_view tag, std::string_view text) { return cat({".TP\n", tag, "\n", roff(text), "\n"}); }

// One option: "-e, --encoding ENCODING" and its help, then the range of a
// number or the values of a choice (a list shown once a command: the next
// option that takes it refers to it).
std::string option(const Option& option, std::vector<const ChoiceList*>& shown) {
  std::string tag = option.letter != 0 ? cat({bold(std::string{'-', option.letter}), ", "}) : "";
  tag += bold(cat({"--", option.name}));
  if (option.valueName != nullptr) tag += cat({" ", italic(option.valueName)});
  std::string out = tagged(tag, option.help);
  if (option.kind == OptionKind::Number)
    out += cat({".br\n", italic(option.valueName), ": ", roff(numberRange(option)), "\n"});
  if (option.kind != OptionKind::Choice) return out;
  for (const ChoiceList* seen : shown)
    if (seen == option.choices) return out + cat({".br\n", italic(option.valueName), ": as above\n"});
  shown.push_back(option.choices);
  // The values close together, as help lists them.
  out += ".RS\n.PD 0\n";
  for (const Choice& choice : option.choices->choices) out += tagged(bold(choice.name), choiceMeaning(choice));
  if (option.choices->numbers) out += cat({".TP\n", roff(kNumbersToo), "\n"});
  return out + ".PD\n.RE\n";
}

std::string command(const Command& command) {
  std::string out = cat({".SS \"", roff(usageLine(command)), "\"\n", roff(command.summary), "\n"});
  if (command.details != nullptr) out += paragraphs(command.details);
  std::vector<const ChoiceList*> shown;
  for (const Option& declared : command.options) out += option(declared, shown);
  return out;
}

}  // namespace

std::string manualPage(const std::string& version) {
  std::string page = ".\\\" qmhost(1), made by qmhost-pages from qmhost's command tables.\n";
  page += cat({".TH QMHOST 1 \"\" \"qmioe ", roff(version), "\" \"User Commands\"\n"});
  // Options and names come out as typed: no hyphenation, no stretched
  // blanks.
  page += ".nh\n.ad l\n";
  page += cat({".SH NAME\nqmhost \\- ", roff(kToolPurpose), "\n"});
  page += cat({".SH SYNOPSIS\n", bold("qmhost"), " ", roff(kToolArguments), "\n"});
  page += cat({".SH DESCRIPTION\n", paragraphs(kToolIntroduction), paragraphs(kToolNotes)});
  page += ".SH COMMANDS\n";
  for (const Command& each : allCommands()) page += command(each);
  page += ".SH OPTIONS\nEvery command takes these besides its own.\n";
  std::vector<const ChoiceList*> shown;
  for (const Option& common : commonOptions()) page += option(common, shown);
  page += ".SH \"EXIT STATUS\"\n";
  for (const ExitStatus& status : kExitStatuses) page += tagged(bold(std::to_string(status.value)), status.meaning);
  page += ".SH ENVIRONMENT\n";
  for (const EnvironmentVariable& variable : kEnvironment) page += tagged(bold(variable.name), variable.meaning);
  return page;
}

}  // namespace qmhost_tool
