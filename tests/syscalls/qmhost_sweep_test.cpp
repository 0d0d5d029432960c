// The command-line host with each system call of a command failing in turn
// (the shim preloaded into it): a command whose call fails ends with exit
// status 1 and names the status with a plain sentence, or (where the library
// lets that call fail) succeeds; it never crashes.  The command's main call
// failing always fails the command, whatever the error; an interrupted call
// is made again and the command succeeds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace qmtest {
namespace {

#if defined(QMHOST_TOOL_FILE) && defined(QMSHIM_PRELOAD_FILE)

// Runs qmhost with the plan in QMSHIM_FAULT, in folder (for relative names).
ToolRun runWithFault(const std::string& folder, const std::string& plan, const std::string& args) {
  const char* asan = getenv("ASAN_OPTIONS");
  // The preloaded shim comes before the sanitizer's run time in the
  // sanitizer build; it only passes calls on to it.
  const std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  return runTool("cd '" + folder + "' && ASAN_OPTIONS='" + asanOptions + "' QMSHIM_FAULT='" + plan +
                     "' LD_PRELOAD='" QMSHIM_PRELOAD_FILE "' exec " QMHOST_TOOL_FILE,
                 args);
}

// The calls of each kind a run made, from the shim's report.
std::map<std::string, unsigned> callsOf(const ToolRun& run) {
  std::map<std::string, unsigned> calls;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    char call[32];
    unsigned count = 0;
    if (std::sscanf(line.c_str(), "qmshim: %31s calls %u", call, &count) == 2)
      calls[call] = count;
  }
  return calls;
}

// A line "qmhost: ...: NAME (0xXXXXXXXX): a sentence": the status by name
// and value, and what it means.
bool namesTheStatus(const ToolRun& run) {
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("qmhost: ", 0) != 0) continue;
    for (size_t at = line.find("_E_"); at != std::string::npos; at = line.find("_E_", at + 1)) {
      size_t end = at + 3;
      while (end < line.size() && (std::isupper(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
      const size_t start = line.rfind(' ', at);
      const std::string prefix = line.substr(start + 1, at - start - 1);
      if ((prefix != "IOE" && prefix != "QM") || end == at + 3) continue;
      unsigned value = 0;
      char first = 0;
      if (std::sscanf(line.c_str() + end, " (0x%8X): %c", &value, &first) == 2 && std::islower(first)) return true;
    }
  }
  return false;
}

// The error numbers the commands' main calls fail with besides EIO: those
// the operations map to statuses of their own, and some they do not.
constexpr int kMainCallErrors[] = {EACCES, EPERM, EROFS, ENOENT, ENOTDIR, EISDIR, EEXIST, ENOTEMPTY,
                                   ENOSPC, EDQUOT, ENOMEM, ENAMETOOLONG, ETXTBSY, EBUSY, EINVAL, ELOOP};

// The calls that transfer bytes and can be cut short.
bool transfers(const std::string& call) { return call == "read" || call == "write" || call == "pread64" || call == "pwrite64"; }

struct Command {
  std::string args;                 // after the folder's path is put in for "@"
  std::string mainCall;             // the call whose first failure fails the command
  std::function<void(const std::string&)> prepare;  // before each run, given the folder
  int mainCallAbsorbs = 0;          // an error of the main call the command goes on from
};

std::string withFolder(std::string args, const std::string& folder) {
  for (size_t at = args.find('@'); at != std::string::npos; at = args.find('@', at + folder.size()))
    args.replace(at, 1, folder);
  return args;
}

void tree(const std::string& root) {
  removeTree(root);
  mkdir(root.c_str(), 0777);
  mkdir((root + "/d").c_str(), 0777);
  writeFile(root + "/d/f", "f");
}

TEST(QmhostSyscallSweep, EveryCommandFailsCleanly) {
  TempDir temp;
  const std::string folder = temp.path();
  // The same fixture before every run: f, a and the tree t; no d, g, copy.
  auto plain = [](const std::string& at) {
    writeFile(at + "/f", "one\ntwo\n");
    removeTree(at + "/g");
    removeTree(at + "/d");
    removeTree(at + "/copy");
    removeTree(at + "/c");
    tree(at + "/t");
    writeFile(at + "/a", "a");
  };
  const std::vector<Command> commands = {
      {"info @/f", "stat64", plain},
      {"fsinfo @", "statvfs64", plain},
      {"exists @/f", "stat64", plain},
      {"expand f", "getcwd", plain},
      {"build d f txt", "getcwd", plain},
      {"mktemp", "getcwd", plain},
      {"mkdir @/d", "mkdir", plain},
      {"rm @/f", "unlinkat", plain},
      // A folder that is not empty is what makes the removal go down the tree.
      {"rm -r @/t", "unlinkat", plain, ENOTEMPTY},
      {"mv @/a @/b", "rename", plain},
      {"ls @/t", "opendir", plain},
      {"ls -l @/t", "readdir64", plain},
      {"cp @/f @/g", "write", plain},
      {"cp @/t @/copy", "mkdirat", plain},
      {"open @/f", "open64", plain},
      {"cat @/f", "read", plain},
      {"write @/w line", "write", plain},
      {"convert --to utf-16le @/f @/c", "write", plain},
      // Over a file that is there: through a work file renamed over it.
      {"convert --to utf-16le @/f @/a", "rename", plain},
      {"mkdir -p g/h", "mkdir", plain},
  };
  for (const Command& command : commands) {
    const std::string args = withFolder(command.args, folder);
    SCOPED_TRACE(args);
    command.prepare(folder);
    const ToolRun counted = runWithFault(folder, "*", args);
    ASSERT_EQ(counted.exitStatus, 0) << counted.output;
    const std::map<std::string, unsigned> calls = callsOf(counted);
    ASSERT_GT(calls.count(command.mainCall), 0u) << command.mainCall << " not made:\n" << counted.output;
    for (const auto& [call, count] : calls) {
      for (unsigned nth = 1; nth <= count; ++nth) {
        std::vector<std::string> faults = {std::to_string(EIO), std::to_string(EINTR)};
        if (call == command.mainCall)
          for (int error : kMainCallErrors) faults.push_back(std::to_string(error));
        if (transfers(call)) faults.push_back("short=1");
        for (const std::string& fault : faults) {
          SCOPED_TRACE(testing::Message() << call << " #" << nth << " " << fault);
          command.prepare(folder);
          const ToolRun run = runWithFault(folder, call + "," + std::to_string(nth) + "," + fault, args);
          ASSERT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << "exit " << run.exitStatus << "\n" << run.output;
          EXPECT_NE(run.output.find("injected 1"), std::string::npos) << run.output;
          if (run.exitStatus == 1) {
            EXPECT_TRUE(namesTheStatus(run)) << run.output;
          }
          if (fault == std::to_string(EINTR)) {
            EXPECT_EQ(run.exitStatus, 0) << "an interrupted call is made again:\n" << run.output;
          } else if (call == command.mainCall && nth == 1 && fault != "short=1" &&
                     fault != std::to_string(command.mainCallAbsorbs)) {
            EXPECT_EQ(run.exitStatus, 1) << "the main call failed and the command succeeded:\n" << run.output;
          }
        }
      }
    }
  }
}

// convert writes OUT a piece of IN at a time, each in one write of 64 KiB
// or more, rather than in blocks of 8192 bytes: 1 MiB of UTF-16 text
// becomes 512 KiB of UTF-8 in eight writes and one for the mark.
TEST(QmhostSyscallSweep, ConvertWritesOutAPieceAtATime) {
  TempDir temp;
  std::string text;
  for (int i = 0; i < 8192; ++i) text += std::string(63, static_cast<char>('a' + i % 26)) + "\n";
  std::string wide;
  for (char c : text) wide.append({c, '\0'});
  writeFile(temp.path() + "/in", wide);
  const ToolRun run = runWithFault(temp.path(), "write,0,0", "convert in out --from utf-16le --to utf-8");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(readFile(temp.path() + "/out"), "\xEF\xBB\xBF" + text);
  EXPECT_EQ(callsOf(run)["write"], 9u) << run.output;
}

#endif

}  // namespace
}  // namespace qmtest
