// qmhost-pages: writes qmhost's manual page or its bash completion into a
// file, as the build asks.
//   qmhost-pages man VERSION FILE
//   qmhost-pages bash-completion FILE
#include <cstdio>
#include <cstring>
#include <string>

#include "pages.h"

namespace {

bool writeFile(const char* path, const std::string& text) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  std::string text;
  const char* path = nullptr;
  if (argc == 4 && std::strcmp(argv[1], "man") == 0) {
    text = qmhost_tool::manualPage(argv[2]);
    path = argv[3];
  } else if (argc == 3 && std::strcmp(argv[1], "bash-completion") == 0) {
    text = qmhost_tool::bashCompletion();
    path = argv[2];
  } else {
    std::fprintf(stderr, "usage: qmhost-pages man VERSION FILE | bash-completion FILE\n");
    return 2;
  }
  if (!writeFile(path, text)) {
    std::perror(path);
    return 1;
  }
  return 0;
}
