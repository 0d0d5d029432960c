// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

namespace qmtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Removes a tree, making its folders writable first; true when it is gone.
bool removeTree(const std::string& path);

// Writes bytes to a file, replacing it; and reads a whole file.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

}  // namespace qmtest
