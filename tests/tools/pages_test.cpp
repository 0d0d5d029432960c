// qmhost's manual page and bash completion, made at build time from the
// tables its help is made from: every option that help shows is in both,
// the page renders without warnings, and the completion completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using qmtest::qmhost;
using qmtest::runTool;
using qmtest::ToolRun;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// The first word of each line of a help's section ("commands:"), from its
// heading to the blank line that ends it.
std::vector<std::string> sectionLines(const std::string& help, const std::string& heading) {
  std::vector<std::string> section;
  bool in = false;
  for (const std::string& line : lines(help)) {
    if (line == heading) {
      in = true;
    } else if (in && line.empty()) {
      break;
    } else if (in) {
      section.push_back(line);
    }
  }
  return section;
}

struct HelpedCommand {
  std::string name;
  std::set<std::string> options;  // "-e" and "--encoding", as help shows them
};

// Every command that 'qmhost --help' lists, with the options its own help
// shows ("  -e, --encoding ENCODING    ...").
std::vector<HelpedCommand> commandsOfHelp() {
  std::vector<HelpedCommand> commands;
  for (const std::string& line : sectionLines(qmhost("--help").output, "commands:")) {
    HelpedCommand command{line.substr(2, line.find(' ', 2) - 2), {}};
    for (const std::string& option : sectionLines(qmhost(command.name + " --help").output, "options:")) {
      if (option.rfind("  -", 0) != 0) continue;
      std::istringstream words(option);
      for (std::string word; words >> word && word[0] == '-';) {
        if (word.back() == ',') word.pop_back();
        command.options.insert(word);
      }
    }
    commands.push_back(command);
  }
  return commands;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The page as man renders it (in columns, plain characters), and what it
// says on standard error, with every warning of groff asked for ("w" is
// groff's name for all of them; man's "all" turns on none).
struct Rendered {
  int exitStatus;
  std::string page, warnings;
};
Rendered render(const std::string& file, int columns) {
  const std::string man =
      "LC_ALL=C MANWIDTH=" + std::to_string(columns) + " man --warnings=w -l " + quoted(file);
  const ToolRun page = runTool("sh -c", quoted(man + " 2>/dev/null"));
  const ToolRun warnings = runTool("sh -c", quoted(man + " 2>&1 >/dev/null"));
  return {page.exitStatus, page.output, warnings.output};
}

// Whether text holds word with no letter, digit or '-' right before or after it.
bool hasWord(const std::string& text, const std::string& word) {
  auto inWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
  for (size_t at = 0; (at = text.find(word, at)) != std::string::npos; ++at) {
    const size_t end = at + word.size();
    if ((at == 0 || !inWord(text[at - 1])) && (end == text.size() || !inWord(text[end]))) return true;
  }
  return false;
}

TEST(ManualPage, ShowsEveryCommandWithEveryOptionOfItsHelp) {
  const Rendered rendered = render(QMHOST_MAN_PAGE, 80);
  ASSERT_EQ(rendered.exitStatus, 0) << rendered.warnings;
  EXPECT_EQ(rendered.warnings, "");
  const std::string& page = rendered.page;
  const std::vector<HelpedCommand> commands = commandsOfHelp();
  ASSERT_GE(commands.size(), 15u);
  // Each command's part runs from its heading ("   qmhost open ...") to the
  // next one; the last ends where the common options begin.
  for (const HelpedCommand& command : commands) {
    const std::string heading = "\n   qmhost " + command.name;
    size_t start = page.find(heading + " ");
    if (start == std::string::npos) start = page.find(heading + "\n");
    ASSERT_NE(start, std::string::npos) << command.name << "\n" << page;
    size_t end = std::min(page.find("\n   qmhost ", start + 1), page.find("\nOPTIONS\n", start));
    const std::string part = page.substr(start, end - start);
    for (const std::string& option : command.options) {
      if (option == "-h" || option == "--help" || option == "--version") continue;
      EXPECT_TRUE(hasWord(part, option)) << command.name << " " << option << "\n" << part;
    }
  }
  const std::string common = page.substr(page.find("\nOPTIONS\n"));
  for (const char* option : {"-h", "--help", "--version"}) EXPECT_TRUE(hasWord(common, option)) << option;
  // The statuses, and every variable of the environment that help names,
  // those that a user sets most among them.
  EXPECT_NE(page.find("EXIT STATUS\n       0      success\n"), std::string::npos) << page;
  const std::string environment = page.substr(page.find("\nENVIRONMENT\n"));
  std::set<std::string> variables;
  for (const std::string& line : sectionLines(qmhost("--help").output, "environment:")) {
    const std::string variable = line.substr(2, line.find(' ', 2) - 2);
    variables.insert(variable);
    EXPECT_TRUE(hasWord(environment, variable)) << variable << "\n" << environment;
  }
  for (const char* variable : {"HOME", "TZ", "QMHOST_EXTENSION_PATH", "LC_ALL", "LANG"})
    EXPECT_EQ(variables.count(variable), 1u) << variable;
}

// However narrow, no word is broken at a line's end: not by hyphenation,
// nor after a '-' inside a name as typed ("us-ascii", "--record-length").
TEST(ManualPage, KeepsNamesAndOptionsWholeAtAnyWidth) {
  for (int columns : {40, 57, 80}) {
    const Rendered rendered = render(QMHOST_MAN_PAGE, columns);
    EXPECT_EQ(rendered.warnings, "") << columns;
    for (const std::string& line : lines(rendered.page))
      EXPECT_FALSE(line.size() >= 2 && line.back() == '-' && std::isalnum(static_cast<unsigned char>(line.end()[-2])))
          << columns << " columns: " << line;
  }
}

// The words the completion offers for a command line whose last word is
// being typed, each list one line; the lines of all cases at once.
std::vector<std::string> completions(const std::vector<std::vector<std::string>>& commandLines) {
  qmtest::TempDir dir;
  std::string script = "set -u\nsource " + quoted(QMHOST_BASH_COMPLETION) +
                       "\n"
                       "offered() {\n"
                       "  COMP_WORDS=(\"$@\") COMP_CWORD=$(($# - 1)) COMPREPLY=()\n"
                       "  _qmhost\n"
                       "  echo \"${COMPREPLY[*]}\"\n"
                       "}\n";
  for (const std::vector<std::string>& words : commandLines) {
    script += "offered";
    for (const std::string& word : words) script += " " + quoted(word);
    script += "\n";
  }
  qmtest::writeFile(dir / "complete.sh", script);
  const ToolRun run = runTool("bash", quoted(dir / "complete.sh"));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  return lines(run.output);
}

std::set<std::string> wordsOf(const std::string& line) {
  std::set<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

TEST(BashCompletion, OffersEveryOptionOfEachCommandsHelp) {
  const std::vector<HelpedCommand> commands = commandsOfHelp();
  ASSERT_GE(commands.size(), 15u);
  std::vector<std::vector<std::string>> commandLines;
  for (const HelpedCommand& command : commands) commandLines.push_back({"qmhost", command.name, "-"});
  commandLines.push_back({"qmhost", ""});
  const std::vector<std::string> offered = completions(commandLines);
  ASSERT_EQ(offered.size(), commandLines.size());
  std::set<std::string> names{"help"};
  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(wordsOf(offered[i]), commands[i].options) << commands[i].name;
    names.insert(commands[i].name);
  }
  EXPECT_EQ(wordsOf(offered.back()), names);
}

TEST(BashCompletion, CompletesCommandsOptionsAndNamedValues) {
  struct Case {
    std::vector<std::string> words;  // the last is the one being typed
    const char* offered;
  };
  const Case cases[] = {
      {{"qmhost", "ms"}, ""},
      {{"qmhost", "mk"}, "mkdir mktemp"},
      {{"qmhost", "help", "c"}, "cat convert cp"},
      {{"qmhost", "-"}, "-h --help --version"},
      {{"qmhost", "open", "--lo"}, "--lock"},
      {{"qmhost", "rm", "-r", "--verb"}, "--verbose"},
      {{"qmhost", "open", "--lock", ""}, "default none shared exclusive wait"},
      {{"qmhost", "open", "FILE", "--access", "u"}, "update"},
      // --name=value, as bash splits it at '=' and as one word.
      {{"qmhost", "open", "--lock", "=", "sh"}, "shared"},
      {{"qmhost", "open", "--lock", "="}, "default none shared exclusive wait"},
      {{"qmhost", "open", "--lock=ex"}, "--lock=exclusive"},
      // The short form, and the text encodings of cat, which the file's of
      // open lack.
      {{"qmhost", "open", "-e", "utf-1"}, "utf-16be utf-16le"},
      {{"qmhost", "cat", "--encoding", "utf-1"}, "utf-16be utf-16le utf-16"},
      // Operands and numbers: nothing named, so bash offers file names.
      {{"qmhost", "open", "--record-length", ""}, ""},
      {{"qmhost", "open", "FILE", ""}, ""},
      {{"qmhost", "split", "--", "-"}, ""},
  };
  std::vector<std::vector<std::string>> commandLines;
  for (const Case& c : cases) commandLines.push_back(c.words);
  const std::vector<std::string> offered = completions(commandLines);
  ASSERT_EQ(offered.size(), commandLines.size());
  for (size_t i = 0; i < offered.size(); ++i) {
    std::string words;
    for (const std::string& word : cases[i].words) words += word + " ";
    EXPECT_EQ(offered[i], cases[i].offered) << words;
  }
}

}  // namespace
