// qmhost's text commands as a user runs them, whole processes on the
// corpus, against iconv(1) doing the same conversion: cat of UTF-8 lines
// (iconv writing the characters as UTF-32LE), and convert between UTF-8 and
// UTF-16LE each way.  Standard output goes to /dev/null; converted files
// are written into a folder beside the corpus.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "bench.h"
#include "corpus.h"

extern char** environ;

namespace {

// The command-line host of this build, beside the driver.
std::string toolPath() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "qmhost";
  std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.find_last_of('/') + 1) + "qmhost";
}

// Runs a command with standard output on /dev/null; whether it exited with 0.
bool run(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A size as the rows name it: whole GiB, else MiB.
std::string sizeOf(uint64_t bytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  return bytes >= kGiB ? std::to_string((bytes + kGiB / 2) / kGiB) + " GiB" : std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

QMBENCH_CASE(qmhost_text) {
  const qmbench::TextCorpus* corpus = qmbench::textCorpus();
  if (corpus == nullptr) {
    runner.note("the corpus could not be made");
    return;
  }
  const qmbench::TempFolder folder("qmhost");
  if (folder.path.empty()) {
    runner.note("no temporary folder");
    return;
  }
  const std::string qmhost = toolPath();
  const std::string out = folder.path + "/out";
  const std::string size = sizeOf(corpus->utf8Bytes);
  struct Row {
    std::string what;
    std::vector<std::string> ours, peer;
  };
  const Row rows[] = {
      {"qmhost cat -e utf-8, " + size + " vs iconv -f UTF-8 -t UTF-32LE > /dev/null",
       {qmhost, "cat", "-e", "utf-8", corpus->utf8},
       {"iconv", "-f", "UTF-8", "-t", "UTF-32LE", corpus->utf8}},
      {"qmhost convert utf-8 to utf-16le, " + size + " vs iconv -f UTF-8 -t UTF-16LE -o",
       {qmhost, "convert", corpus->utf8, out, "--from", "utf-8", "--to", "utf-16le"},
       {"iconv", "-f", "UTF-8", "-t", "UTF-16LE", "-o", out, corpus->utf8}},
      {"qmhost convert utf-16le to utf-8, " + size + " vs iconv -f UTF-16LE -t UTF-8 -o",
       {qmhost, "convert", corpus->utf16le, out, "--from", "utf-16le", "--to", "utf-8"},
       {"iconv", "-f", "UTF-16LE", "-t", "UTF-8", "-o", out, corpus->utf16le}},
  };
  // Each call takes seconds on the full corpus.
  const int rounds = runner.rounds();
  runner.setRounds(5);
  for (const Row& row : rows) {
    bool ok = true;
    runner.compare(row.what, 1, [&] { ok = run(row.ours) && ok; }, [&] { ok = run(row.peer) && ok; });
    if (!ok) runner.note("a command of the row above failed: " + row.ours[1]);
  }
  runner.setRounds(rounds);
}
