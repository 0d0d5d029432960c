// qmhost: boots the reference host, loads "qmioe" by name through the
// kernel, runs one command and shuts everything down again.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "overview.h"

namespace {

bool isHelp(const std::string& word) { return word == "--help" || word == "-h" || word == "help"; }

int runQmhost(std::vector<std::string> words) {
  using namespace qmhost_tool;
  const Command* command = nullptr;
  if (!words.empty()) {
    if (isHelp(words[0])) {
      if (words.size() == 1 || findCommand(words[1]) == nullptr) {
        std::printf("%s", toolHelp().c_str());
        return kSuccess;
      }
      words = {words[1], "--help"};
    }
    if (words[0] == "--version") words = {"version"};
    command = findCommand(words[0]);
    if (command == nullptr) {
      const char* kind = words[0].rfind('-', 0) == 0 ? "unknown option" : "unknown command";
      std::fprintf(stderr, "qmhost: %s '%s' ('qmhost --help' lists the commands)\n", kind, echo(words[0]).c_str());
      return kUsage;
    }
    words.erase(words.begin());
    // Help and usage errors need no host.
    Arguments args(*command);
    if (int done = parseOrExplain(*command, words, args); done != kRun && done != kShowVersion) return done;
  }

  qmhost::Host host;
  auto* ext = reinterpret_cast<IoeExtension*>(host.loadExtension("qmioe"));
  if (ext == nullptr) {
    std::fprintf(stderr, "qmhost: cannot load qmioe: %s\n", host.lastLoadError().c_str());
    return kFailed;
  }
  auto journal = host.newJournal();
  // The host owns the extension's journal word; the library only reads it.
  ext->journal = journal->get();
  Session session{host, ext, *journal};
  int result = command != nullptr ? runCommand(session, *command, words) : runDemonstration(session);
  ext->destroy(ext);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // The locale's character set is the text encoding of cat, write and convert.
  std::setlocale(LC_CTYPE, "");
  qmhost_tool::startOutput();
  return qmhost_tool::finishOutput(runQmhost(std::vector<std::string>(argv + 1, argv + argc)));
}
