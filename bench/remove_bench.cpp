// Removing a tree of 10,000 files in 100 folders through the extension
// against `rm -rf` as a process, each on a fresh copy of the same tree.
#include <string>

#include "bench.h"
#include "qmhost/host.hpp"
#include "qmioe/fs.h"
#include "scale.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

}  // namespace

QMBENCH_CASE(remove_tree) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  const qmbench::TempFolder folder("remove");
  if (folder.path.empty()) {
    runner.note("no temporary folder");
    return;
  }
  const std::string tree = folder.path + "/tree";
  const std::u32string name = qmbench::bytesAsQMChar(tree);
  bool made = true;
  const int rounds = runner.rounds();
  runner.setRounds(5);  // each call removes 10,100 entries
  runner.compareEach(
      "remove tree of 10,000 files vs rm -rf", [&] { made = qmbench::makeTree(tree, kFolders, kFilesPerFolder) && made; },
      [&] {
        if (ext->remove(ext, reinterpret_cast<const QMChar*>(name.data()), static_cast<uint32_t>(name.size()),
                        IOE_REMOVE_TREE) != QM_OK)
          made = false;
      },
      [&] { qmbench::runProgram({"rm", "-rf", tree}); });
  runner.setRounds(rounds);
  runner.note(std::to_string(kFolders) + " folders of " + std::to_string(kFilesPerFolder) +
              " empty files, each call on a fresh tree; times in ns per removal");
  if (!made) runner.note("a tree could not be made or removed: the row is not valid");
}
