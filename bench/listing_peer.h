// What a program without the library does for a listing with attributes:
// readdir, and fstatat of every member, into a vector of what the list's
// records carry.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace qmbench {

struct Member {
  std::string name;
  long long size;
  double modTime;
  bool isDir;
};

// The members of folder, those beginning with "." left out as the list
// leaves them out; false when the folder could not be read.
inline bool readdirWithAttributes(const std::string& folder, std::vector<Member>& members) {
  DIR* stream = opendir(folder.c_str());
  if (stream == nullptr) return false;
  while (dirent* entry = readdir(stream)) {
    if (entry->d_name[0] == '.') continue;
    struct stat info {};
    if (fstatat(dirfd(stream), entry->d_name, &info, 0) != 0) continue;
    members.push_back({entry->d_name, static_cast<long long>(info.st_size), static_cast<double>(info.st_mtime),
                       S_ISDIR(info.st_mode)});
  }
  closedir(stream);
  return true;
}

}  // namespace qmbench
