// The progress of a copy or a tree removal, which the library does in one
// call: the files of the tree are counted first, and then a thread reads
// every quarter of a second how many files the file system that gains or
// loses them holds, so that the count costs nothing per file.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qmhost_tool {

class TreeProgress {
 public:
  // tree: the folder copied or removed; fileSystemOf: a path on the file
  // system that gains (a copy) or loses (a removal) the files.  Nothing is
  // shown, and nothing counted, unless standard error is a terminal and the
  // tree is a folder.
  TreeProgress(const char* command, const std::string& tree, const std::string& fileSystemOf);
  ~TreeProgress();
  TreeProgress(const TreeProgress&) = delete;
  TreeProgress& operator=(const TreeProgress&) = delete;

 private:
  void watch();

  const char* command_;
  std::string fileSystemOf_;
  uint64_t total_ = 0;   // the files of the tree
  uint64_t before_ = 0;  // the files the file system held at the start
  bool shown_ = false;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread watcher_;
};

}  // namespace qmhost_tool
