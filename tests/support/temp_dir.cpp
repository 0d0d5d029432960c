/*
 * Creates uniquely named scratch folders and moves whole files in and out of them as strings. The
 * constructor makes the folder, and the destructor passes its path to removeTree, which walks the
 * tree twice: first to give the owner full access to the folders, then to delete from the leaves
 * up.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qmtest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qmioe-test-XXXXXX";
  // mkdtemp fills in the X characters in place, so path_ is taken from pattern only after it
  // succeeds.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Unprivileged children work inside it too.
  chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() { removeTree(path_); }

namespace {
int makeWritable(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_D) chmod(path, (st->st_mode & 07777) | S_IRWXU);
  return 0;
}
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP) return rmdir(path);
  return unlink(path);
}
}  // namespace

bool removeTree(const std::string& path) {
  nftw(path.c_str(), makeWritable, 16, FTW_PHYS);
  // FTW_DEPTH reports a folder after its contents, since rmdir needs it empty; FTW_PHYS keeps both
  // walks from following symbolic links out of the tree.
  nftw(path.c_str(), removeEntry, 16, FTW_PHYS | FTW_DEPTH);
  struct stat st;
  return lstat(path.c_str(), &st) != 0;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qmtest
