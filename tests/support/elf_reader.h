// Reads the dynamic section of a 32-bit ELF shared object: its defined
// dynamic symbols, its NEEDED entries and its entry address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

struct ElfSymbol {
  std::string name;
  uint32_t value;
  bool defined;
  bool global;  // global or weak binding, default or protected visibility
};

struct ElfDynamicInfo {
  std::vector<ElfSymbol> symbols;
  std::vector<std::string> needed;
  uint32_t entry = 0;
};

// Throws std::runtime_error when the file is not a readable ELF32 object.
ElfDynamicInfo readElfDynamicInfo(const std::string& path);

}  // namespace qmtest
