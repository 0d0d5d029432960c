// A small tmpfs mounted for one test (a real full disk, or with read-only a
// real read-only file system), unmounted at the end.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace qmtest {

class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& where, const char* size, unsigned long flags = 0) : where_(where) {
    ::mkdir(where.c_str(), 0777);
    std::string options = std::string("size=") + size + ",mode=0777";
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", flags, options.c_str()) == 0;
    error_ = errno;
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  int error() const { return error_; }

 private:
  std::string where_;
  bool mounted_ = false;
  int error_ = 0;
};

}  // namespace qmtest
