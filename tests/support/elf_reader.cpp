/*
 * Walks the section header table of an ELF32 image held in a string and collects its dynamic
 * symbols, needed library names and entry address. readElfDynamicInfo checks the identification
 * bytes first, then reads the dynamic symbol and dynamic sections in table order. Every read of
 * the image goes through at or stringAt, which throw std::runtime_error when an offset lies
 * outside it.
 */
#include "support/elf_reader.h"

#include <elf.h>

#include <cstring>
#include <stdexcept>

#include "support/temp_dir.h"

namespace qmtest {

namespace {

template <typename T>
T at(const std::string& image, uint64_t offset) {
  if (offset + sizeof(T) > image.size()) throw std::runtime_error("ELF image truncated");
  T value;
  // Copied rather than cast, because a file offset need not be aligned for T.
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

std::string stringAt(const std::string& image, uint64_t table, uint32_t offset) {
  uint64_t start = table + offset;
  if (start >= image.size()) throw std::runtime_error("ELF string outside the image");
  // The string's own terminator follows the last byte, so a name cut off by the end of the image
  // still stops there.
  return std::string(image.c_str() + start);
}

}  // namespace

ElfDynamicInfo readElfDynamicInfo(const std::string& path) {
  const std::string image = readFile(path);
  auto header = at<Elf32_Ehdr>(image, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32)
    throw std::runtime_error(path + " is not an ELF32 object");

  ElfDynamicInfo info;
  info.entry = header.e_entry;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    auto section = at<Elf32_Shdr>(image, header.e_shoff + uint64_t{i} * header.e_shentsize);
    if (section.sh_type != SHT_DYNSYM && section.sh_type != SHT_DYNAMIC) continue;
    auto strings = at<Elf32_Shdr>(image, header.e_shoff + uint64_t{section.sh_link} * header.e_shentsize);
    if (section.sh_type == SHT_DYNSYM) {
      // Entry 0 is the reserved null symbol: a section of 48 bytes with 16-byte entries gives
      // symbols 1 and 2.
      for (uint32_t s = 1; s < section.sh_size / sizeof(Elf32_Sym); ++s) {
        auto symbol = at<Elf32_Sym>(image, section.sh_offset + uint64_t{s} * sizeof(Elf32_Sym));
        unsigned binding = ELF32_ST_BIND(symbol.st_info);
        unsigned visibility = ELF32_ST_VISIBILITY(symbol.st_other);
        info.symbols.push_back({stringAt(image, strings.sh_offset, symbol.st_name), symbol.st_value,
                                symbol.st_shndx != SHN_UNDEF,
                                (binding == STB_GLOBAL || binding == STB_WEAK) &&
                                    (visibility == STV_DEFAULT || visibility == STV_PROTECTED)});
      }
    } else {
      for (uint32_t d = 0; d < section.sh_size / sizeof(Elf32_Dyn); ++d) {
        auto entry = at<Elf32_Dyn>(image, section.sh_offset + uint64_t{d} * sizeof(Elf32_Dyn));
        // DT_NULL ends the array even when the section has room for more entries.
        if (entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_NEEDED) info.needed.push_back(stringAt(image, strings.sh_offset, entry.d_un.d_val));
      }
    }
  }
  return info;
}

}  // namespace qmtest
