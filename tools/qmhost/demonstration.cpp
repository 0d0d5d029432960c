// The demonstration qmhost runs without a command: a short tour of what the
// library does, in a temporary folder that is removed afterwards.
//
// The tour is the list of steps below: what the step shows, in a user's
// words, and the command it runs ("{dir}" stands for the tour's folder).
// A new capability adds its steps where they fit the story.
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"

namespace qmhost_tool {

namespace {

// Plays a fixed list of commands in one process and on one session, as if a user had typed them.
// For each step the tour's folder is put into the words, the command line is printed, and the
// command is looked up and run through the same runCommand that serves other callers. Steps build
// on files that earlier ones made, so the first failure ends the tour and its status becomes the
// result. Once the folder has been made, its removal is attempted whether or not the steps
// succeeded.
struct Step {
  // An empty story prints no text, for a step that carries on the one before it.
  const char* story;
  // The first word must name a registered command, because runStep uses the result of findCommand
  // directly; the rest are its arguments.
  std::vector<std::string> words;
};

const std::vector<Step>& tour() {
  static const std::vector<Step> steps = {
      {"Which version of the library is loaded, and which interface it needs from the host.", {"version"}},
      {"Names are expanded the way a shell would: $HOME becomes the value of HOME.", {"expand", "$HOME/notes.txt"}},
      {"A relative name is made absolute: a leading ../ starts from the folder above\n"
       "the current one.",
       {"expand", "../notes.txt"}},
      {"A path cut into its parts: the folder it is in, the file's name, the name\n"
       "without its extension, and the extension.",
       {"split", "{dir}/notes.txt"}},
      {"A path put together from a folder, a name and an extension. Blanks at the end\n"
       "of each part (as in fixed-width fields) are dropped.",
       {"build", "{dir}", "report  ", "txt"}},
      {"A name for a work file that no other call and no other process gets: a prefix,\n"
       "four hexadecimal digits of the process id and six of a sequence number.",
       {"mktemp", "--prefix", "work_", "--ext", "tmp", "{dir}"}},
      {"Text made by the library's formatter: numbers padded and rounded half up on\n"
       "their exact decimal value (0.125 is exactly halfway, 2.675 is a little below),\n"
       "arguments taken by number, and a directive it does not know shown as it stands.",
       {"fmt", "%1$-6s|%2$05d|%3$.2f|%4$.2f|%5$.3e|%2$#x|%q", "id", "42", "0.125", "2.675", "123456"}},
      {"A new file opened for writing text lines in UTF-8, with writes collected into\n"
       "blocks. The information block tells how the file was opened: its full path,\n"
       "the access, whether writes are buffered, the longest record in bytes, the\n"
       "record format, the lock on the file, the auxiliary flag and the caller's words\n"
       "kept for the program, and the encodings of the file's bytes and of the text the\n"
       "program hands over. A UTF-8 file starts with a 3-byte mark, written with the\n"
       "first line.",
       {"open", "{dir}/notes.txt", "--access", "output", "--recfm", "variable", "--encoding", "utf-8",
        "--buffered"}},
      {"The same file opened again to be read as a plain stream of characters, with a\n"
       "shared lock, so that other readers may open it at the same time.",
       {"open", "{dir}/notes.txt", "--access", "input", "--recfm", "stream", "--lock", "shared"}},
      {"A line written into it as a record: the mark, the text in UTF-8 and the line end.\n"
       "Commands that change files say nothing when they succeed; -v tells what was done.",
       {"write", "-v", "{dir}/notes.txt", "--encoding", "utf-8", "Notes for the tour"}},
      {"Text lines written as records into a UTF-16 file: the library converts its own\n"
       "characters into the file's encoding, puts the 2-byte mark in front and ends\n"
       "each line. Characters above U+FFFF (a clef, an emoji) become surrogate pairs.",
       {"write", "-v", "{dir}/wide.txt", "--encoding", "utf-16le", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E",
        "caf\xC3\xA9 \xF0\x9F\x98\x80"}},
      {"The file read back record by record: the mark is skipped and each line comes\n"
       "back as it was written.",
       {"cat", "{dir}/wide.txt", "--encoding", "utf-16le"}},
      {"The file re-encoded as UTF-8 through the library's reader and writer.",
       {"convert", "-v", "{dir}/wide.txt", "{dir}/narrow.txt", "--from", "utf-16le", "--to", "utf-8"}},
      {"The UTF-8 copy read back.", {"cat", "{dir}/narrow.txt", "--encoding", "utf-8"}},
      {"What the library knows of the file: its size in bytes (the mark, the text and the\n"
       "line end), when it was last changed (local time with its offset from GMT, then\n"
       "the library's own count of seconds since 1960), and whether it is a folder.",
       {"info", "{dir}/notes.txt"}},
      {"How much room is left on the file system that holds the folder, and which file\n"
       "system that is.",
       {"fsinfo", "{dir}"}},
      {"The file copied to a new name. A copy never overwrites: the new name must not\n"
       "exist yet.",
       {"cp", "-v", "{dir}/notes.txt", "{dir}/notes copy.txt"}},
      {"A new folder, and the file moved into it under a new name.", {"mkdir", "-v", "{dir}/archive"}},
      {"", {"mv", "-v", "{dir}/notes.txt", "{dir}/archive/2026 notes.txt"}},
      {"", {"exists", "{dir}/archive/2026 notes.txt"}},
      {"A whole folder copied, with everything in it.", {"cp", "-v", "{dir}/archive", "{dir}/archive copy"}},
      {"The folder's members, sorted by name, with their kind (d for a directory), size\n"
       "in bytes and local modification time.",
       {"ls", "-l", "{dir}"}},
      {"A folder that is not empty goes only when asked to take everything in it.",
       {"rm", "-rv", "{dir}/archive"}},
  };
  return steps;
}

// Replaces each "{dir}" in a word: with the folder /tmp/demo, "{dir}/archive copy" becomes
// "/tmp/demo/archive copy". Words without it come back unchanged.
std::string withFolder(const std::string& word, const std::string& folder) {
  std::string result = word;
  // The 5 is the length of "{dir}" and has to change together with it.
  for (size_t at; (at = result.find("{dir}")) != std::string::npos;) result.replace(at, 5, folder);
  return result;
}

// Runs one step: its story, the command as a user would type it, its output.
int runStep(Session& session, const Step& step, const std::string& folder) {
  std::vector<std::string> words;
  for (const std::string& word : step.words) words.push_back(withFolder(word, folder));
  // This line is for display. The quotes go around words a shell would split or change, such as
  // "notes copy.txt" or $HOME/notes.txt, while the command gets the words without them.
  std::string line = "$ qmhost";
  for (const std::string& word : words)
    line += " " + (word.empty() || word.find_first_of(" $~*?'\"\\") != std::string::npos ? "'" + word + "'" : word);
  if (step.story[0] != '\0') std::printf("%s\n", step.story);
  std::printf("%s\n", line.c_str());
  // Standard output is block-buffered when it goes to a pipe or file. Flushing here, and again
  // after the command, keeps the order right against anything written to standard error.
  std::fflush(stdout);
  const Command* command = findCommand(words[0]);
  int result = runCommand(session, *command, std::vector<std::string>(words.begin() + 1, words.end()));
  std::fflush(stdout);
  std::printf("\n");
  return result;
}

// Called by nftw for each entry. FTW_DP is a directory whose contents have already been visited,
// so it is empty by then and rmdir can take it; a nonzero return stops the walk.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
  return type == FTW_DP ? rmdir(path) : unlink(path);
}

}  // namespace

// Returns kSuccess when each step succeeded, the failing step's status otherwise, and kFailed when
// no folder could be made, in which case no step runs.
int runDemonstration(Session& session) {
  // An empty TMPDIR counts as unset; otherwise the folder would land directly under the root
  // directory.
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qmhost-demo-XXXXXX";
  // mkdtemp needs the six X at the very end and overwrites them in place, so from here on the
  // string holds the real folder name.
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("qmhost: cannot make a temporary folder");
    return kFailed;
  }
  std::printf(
      "qmhost demonstration: a short tour of the file library, loaded by the reference host.\n"
      "It works in %s, which is removed at the end.\n\n",
      printable(folder).c_str());
  int result = kSuccess;
  // After a failure the loop passes over the remaining steps instead of returning, so that the
  // removal below is still reached.
  for (const Step& step : tour())
    if (result == kSuccess) result = runStep(session, step, folder);
  // FTW_DEPTH delivers a directory after its contents, as removeEntry needs. FTW_PHYS does not
  // follow symbolic links, so a link is removed and not what it points to. The 8 limits the
  // directories held open at once, not the depth of the tree.
  nftw(folder.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
  if (result == kSuccess) std::printf("That was the tour. 'qmhost --help' lists every command.\n");
  return result;
}

}  // namespace qmhost_tool
