// The built library's dynamic symbol table and dependencies.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "abi/exported_names.h"
#include "support/elf_reader.h"

namespace {

// The library file is read on the first call and kept in the static; later calls return a
// reference to the same result.
const qmtest::ElfDynamicInfo& library() {
  static const qmtest::ElfDynamicInfo info = qmtest::readElfDynamicInfo(QMIOE_LIBRARY_FILE);
  return info;
}

std::map<std::string, qmtest::ElfSymbol> definedGlobals() {
  std::map<std::string, qmtest::ElfSymbol> out;
  // emplace keeps the first symbol of a name and ignores a repeat.
  for (const auto& symbol : library().symbols)
    if (symbol.defined && symbol.global) out.emplace(symbol.name, symbol);
  return out;
}

TEST(Exports, EveryNameIsExported) {
  auto globals = definedGlobals();
  for (const char* name : qmtest::kExportedNames) EXPECT_TRUE(globals.count(name)) << name << " is not exported";
}

TEST(Exports, InternalNamesStayHidden) {
  auto globals = definedGlobals();
  for (const char* name : qmtest::kInternalNames) EXPECT_FALSE(globals.count(name)) << name << " is exported";
}

TEST(Exports, NothingMangledIsExported) {
  // rfind from position 0 can match only at the start, so this is a prefix test; names mangled by
  // the Itanium C++ ABI begin with _Z.
  for (const auto& [name, symbol] : definedGlobals()) EXPECT_NE(name.rfind("_Z", 0), 0u) << name;
}

TEST(Exports, EntryAddressIsQmioe) {
  auto globals = definedGlobals();
  ASSERT_TRUE(globals.count("qmioe"));
  // The ASSERT above must come first, because at() throws for an absent name.
  EXPECT_EQ(library().entry, globals.at("qmioe").value);
}

TEST(Exports, OnlyLibcIsNeeded) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer build links its runtimes";
#else
  EXPECT_EQ(library().needed, std::vector<std::string>{"libc.so.6"});
#endif
}

}  // namespace
