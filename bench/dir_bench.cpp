// Directory listings, names only and with attributes, against readdir into a
// vector and readdir + fstatat; the copy of a large file against cp and of a
// folder of small files against cp -r.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "corpus.h"
#include "listing_peer.h"
#include "qmhost/host.hpp"
#include "qmioe/dir.h"

namespace {

// A shell command's exit status (-1 when it did not exit).
int run(const std::string& command) {
  // system() returns a wait status, not an exit code: on Linux an exit code of 1 arrives as 256,
  // so it must be unpacked before a caller compares it with 0.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool writeBytes(const std::string& path, size_t size, char fill) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::vector<char> chunk(std::min<size_t>(size, 1 << 20), fill);
  for (size_t left = size; left > 0;) {
    const size_t part = left < chunk.size() ? left : chunk.size();
    if (std::fwrite(chunk.data(), 1, part, file) != part) {
      std::fclose(file);
      return false;
    }
    left -= part;
  }
  return std::fclose(file) == 0;
}

}  // namespace

QMBENCH_CASE(directorylist) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  qmbench::TempFolder folder("list");
  constexpr int kFiles = 100000;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/member%06d", i);
    if (!writeBytes(folder.path + name, static_cast<size_t>(i % 97), 'm')) {
      runner.note("cannot make the members");
      return;
    }
  }
  const std::u32string where = qmbench::bytesAsQMChar(folder.path);
  int failures = 0;
  auto oursOf = [&](uint32_t mode) {
    return [&, mode] {
      int64_t count = 0;
      QMStatus status = QM_OK;
      QMList* list = ext->directoryList(ext, reinterpret_cast<const QMChar*>(where.data()),
                                        static_cast<uint32_t>(where.size()), IOE_LIST_PATH, mode, &count, &status);
      if (list == nullptr || count != kFiles + 1) ++failures;
      if (list != nullptr) list->Destroy(list);
    };
  };
  // The peers skip the names that the list leaves out, those beginning with ".".
  auto namesPeer = [&] {
    std::vector<std::string> names;
    DIR* stream = opendir(folder.path.c_str());
    if (stream == nullptr) {
      ++failures;
      return;
    }
    while (dirent* entry = readdir(stream))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(stream);
    if (names.size() != kFiles) ++failures;
  };
  auto attributesPeer = [&] {
    std::vector<qmbench::Member> members;
    if (!qmbench::readdirWithAttributes(folder.path, members) || members.size() != kFiles) ++failures;
  };
  runner.compare("directory list, names only, 100000 files, vs readdir into a vector", 1, oursOf(0), namesPeer);
  runner.compare("directory list, mode 2, 100000 files, vs readdir + fstatat", 1, oursOf(IOE_LIST_ATTRIBUTES),
                 attributesPeer);
  runner.note(std::to_string(kFiles) + " files of 0-96 bytes; ours makes a host list of one record per member "
              "(names converted to QMChar, from the reference host's pool); the peers keep std::string names");
  if (failures != 0) runner.note("failures: " + std::to_string(failures));
}

QMBENCH_CASE(copy) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  // The large file is the corpus's UTF-8 file, made once per run.
  const qmbench::TextCorpus* corpus = qmbench::textCorpus();
  qmbench::TempFolder folder("copy");
  const std::string small = folder.path + "/small";
  mkdir(small.c_str(), 0755);
  constexpr int kSmall = 10000;
  bool made = corpus != nullptr;
  for (int i = 0; made && i < kSmall; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%05d", i);
    made = writeBytes(small + name, 100 + static_cast<size_t>(i % 4000), 's');
  }
  if (!made) {
    runner.note("cannot make the sources");
    return;
  }
  const std::string big = corpus->utf8;
  const std::string target = folder.path + "/target";
  int failures = 0;
  // Before every run: the last target goes, and sync writes out what the
  // last run left dirty, so that no run pays for the one before.
  auto prepare = [&] {
    if (run("rm -rf '" + target + "'") != 0) ++failures;
    sync();
  };
  auto oursOf = [&](const std::string& source) {
    return [&, source] {
      const std::u32string from = qmbench::bytesAsQMChar(source);
      const std::u32string to = qmbench::bytesAsQMChar(target);
      if (ext->copy(ext, reinterpret_cast<const QMChar*>(from.data()), static_cast<uint32_t>(from.size()),
                    reinterpret_cast<const QMChar*>(to.data()), static_cast<uint32_t>(to.size())) != QM_OK)
        ++failures;
    };
  };
  auto cpOf = [&](const std::string& options, const std::string& source) {
    return [&, options, source] {
      if (run("cp " + options + "'" + source + "' '" + target + "'") != 0) ++failures;
    };
  };
  const int rounds = runner.rounds();
  runner.setRounds(std::min(rounds, 5));
  runner.compareEach("copy of a " + std::to_string(corpus->utf8Bytes >> 20) + " MiB file vs cp", prepare, oursOf(big),
                     cpOf("", big));
  runner.compareEach("copy of 10,000 small files vs cp -r", prepare, oursOf(small), cpOf("-r ", small));
  runner.setRounds(rounds);
  runner.note("the corpus's UTF-8 file (QMBENCH_CORPUS_MIB), and a folder of 10,000 files of 100-4099 bytes; "
              "the target removed and sync run, untimed, before every run; cp runs as a process; reported, no goal");
  if (failures != 0) runner.note("failures: " + std::to_string(failures));
}
