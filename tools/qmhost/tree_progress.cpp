// The progress of a copy or a tree removal (tree_progress.h).
#include "tree_progress.h"

#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace qmhost_tool {

namespace {

// The files a file system holds, or false when it does not say.
bool filesHeld(const std::string& path, uint64_t& files) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0 || info.f_files == 0) return false;
  files = static_cast<uint64_t>(info.f_files - info.f_ffree);
  return true;
}

uint64_t counted = 0;
int countEntry(const char*, const struct stat*, int, struct FTW*) {
  ++counted;
  return 0;
}

}  // namespace

TreeProgress::TreeProgress(const char* command, const std::string& tree, const std::string& fileSystemOf)
    : command_(command), fileSystemOf_(fileSystemOf) {
  struct stat info {};
  if (isatty(STDERR_FILENO) == 0 || ::lstat(tree.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if (!filesHeld(fileSystemOf_, before_)) return;
  counted = 0;
  if (nftw(tree.c_str(), countEntry, 16, FTW_PHYS) != 0) return;
  total_ = counted;
  watcher_ = std::thread([this] { watch(); });
}

TreeProgress::~TreeProgress() {
  if (!watcher_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  watcher_.join();
  if (shown_) std::fputs("\r\033[K", stderr);
}

void TreeProgress::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; })) {
    uint64_t now = 0;
    if (!filesHeld(fileSystemOf_, now)) return;
    const uint64_t done = now > before_ ? now - before_ : before_ - now;
    std::fprintf(stderr, "\rqmhost %s: %llu of %llu files\033[K", command_,
                 static_cast<unsigned long long>(done < total_ ? done : total_),
                 static_cast<unsigned long long>(total_));
    shown_ = true;
  }
}

}  // namespace qmhost_tool
