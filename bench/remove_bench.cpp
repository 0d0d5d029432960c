// Removing a tree of 10,000 files in 100 folders through the extension
// against `rm -rf` as a process, each on a fresh copy of the same tree.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "qmhost/host.hpp"
#include "qmioe/fs.h"

// Builds the same tree again and again and times its removal, once by the extension's remove and
// once by a spawned rm. The tree is made in the setup step given to compareEach, apart from the
// two removals being compared. Failures to build, or to remove through the extension, gather in
// one flag, which adds a note that the row is not valid.
extern char** environ;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// Makes root with kFolders folders of kFilesPerFolder empty files each.
bool makeTree(const std::string& root) {
  if (mkdir(root.c_str(), 0777) != 0) return false;
  const int top = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  if (top < 0) return false;
  bool ok = true;
  // The first failure clears ok, which stops both loops, yet the folder descriptors opened so far
  // are still closed on the way out.
  for (int d = 0; d < kFolders && ok; ++d) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "d%d", d);
    ok = mkdirat(top, folder, 0777) == 0;
    const int dir = ok ? openat(top, folder, O_RDONLY | O_DIRECTORY) : -1;
    ok = dir >= 0;
    for (int f = 0; f < kFilesPerFolder && ok; ++f) {
      char file[16];
      std::snprintf(file, sizeof file, "file-%d", f);
      const int fd = openat(dir, file, O_WRONLY | O_CREAT | O_EXCL, 0666);
      ok = fd >= 0;
      if (fd >= 0) close(fd);
    }
    if (dir >= 0) close(dir);
  }
  close(top);
  return ok;
}

// rm -rf path, as a user would run it.
void removeWithRm(const std::string& path) {
  const char* argv[] = {"rm", "-rf", path.c_str(), nullptr};
  pid_t child = 0;
  // posix_spawnp returns its error number directly. After a successful start, waitpid holds the
  // timing until rm has finished and also reaps the child.
  if (posix_spawnp(&child, "rm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

QMBENCH_CASE(remove_tree) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.ext;
  if (ext == nullptr || ext->remove == nullptr) {
    runner.note("qmioe could not be loaded or has no remove: " + loaded.host.lastLoadError());
    return;
  }
  const qmbench::TempFolder folder("remove");
  if (folder.path.empty()) {
    runner.note("no temporary folder");
    return;
  }
  const std::string tree = folder.path + "/tree";
  const std::u32string name = qmbench::bytesAsQMChar(tree);
  bool made = true;
  // Kept so that the runner gets its own number of rounds back after this slow comparison.
  const int rounds = runner.rounds();
  runner.setRounds(5);  // each call removes 10,100 entries
  // makeTree stands left of the && so that it still runs after an earlier failure.
  runner.compareEach(
      "remove tree of 10,000 files vs rm -rf", [&] { made = makeTree(tree) && made; },
      [&] {
        if (ext->remove(ext, reinterpret_cast<const QMChar*>(name.data()), static_cast<uint32_t>(name.size()),
                        IOE_REMOVE_TREE) != QM_OK)
          made = false;
      },
      [&] { removeWithRm(tree); });
  runner.setRounds(rounds);
  runner.note(std::to_string(kFolders) + " folders of " + std::to_string(kFilesPerFolder) +
              " empty files, each call on a fresh tree; times in ns per removal");
  if (!made) runner.note("a tree could not be made or removed: the row is not valid");
}
