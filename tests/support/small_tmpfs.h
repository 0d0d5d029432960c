// A small tmpfs mounted at a folder for the lifetime of the object, for
// writes that meet a full file system for real.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace qmtest {

class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& where, const char* size) : where_(where) {
    ::mkdir(where.c_str(), 0700);
    std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    error_ = errno;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  int error() const { return error_; }

 private:
  std::string where_;
  bool mounted_ = false;
  int error_ = 0;
};

}  // namespace qmtest
