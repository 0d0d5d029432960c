// The descriptors the process holds, to show that an operation left none
// open: the entries of /proc/self/fd, less the one that lists them.
#pragma once

#include <dirent.h>

#include <cstddef>

namespace qmtest {

inline size_t openDescriptors() {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return 0;
  size_t count = 0;
  while (const dirent* entry = ::readdir(listing))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(listing);
  return count - 1;
}

}  // namespace qmtest
