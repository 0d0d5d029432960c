// What a user of the library gets: public headers that compile on their own
// as C and as C++, and an installation that a C program builds against with
// pkg-config and runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace qmtest {
namespace {

bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The files named "library" that the dynamic loader reports it opened
// (LD_DEBUG=files prints "file=PATH [n];" for each).
std::vector<std::string> filesOpened(const std::string& log, const std::string& library) {
  std::vector<std::string> files;
  for (size_t at = 0; (at = log.find("file=", at)) != std::string::npos;) {
    at += 5;
    const std::string file = log.substr(at, log.find_first_of(" ;\n", at) - at);
    if (file.size() > library.size() && file.compare(file.size() - library.size() - 1, std::string::npos,
                                                      "/" + library) == 0 &&
        std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(file);
  }
  return files;
}

// The public headers, by name.
std::vector<std::string> publicHeaders() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(QMIOE_SOURCE_DIR "/include/qmioe"))
    if (entry.path().extension() == ".h") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each header alone (twice, so that its include guard counts too) in a unit
// of its own, compiled strictly as C and as C++.
TEST(PublicHeaders, EachCompilesOnItsOwnAsCAndAsCxx) {
  struct Language {
    const char* compiler;
    const char* flags;
  };
  const Language languages[] = {
      {QMIOE_C_COMPILER, "-x c -std=c99 -m32 -Wall -Wextra -Werror -pedantic"},
      {QMIOE_CXX_COMPILER, "-x c++ -std=c++11 -m32 -Wall -Wextra -Werror -pedantic"},
      {QMIOE_CXX_COMPILER, "-x c++ -std=c++20 -m32 -Wall -Wextra -Werror -pedantic"},
  };
  const std::vector<std::string> headers = publicHeaders();
  ASSERT_GE(headers.size(), 1u);
  TempDir temp;
  for (const std::string& header : headers) {
    const std::string unit = temp / (header + ".unit");
    writeFile(unit, "#include \"qmioe/" + header + "\"\n#include \"qmioe/" + header +
                        "\"\ntypedef int qmioe_unit_is_not_empty;\n");
    for (const Language& language : languages) {
      const ToolRun run = runTool(language.compiler, std::string(language.flags) + " -fsyntax-only -I" +
                                                         quoted(QMIOE_SOURCE_DIR "/include") + " " + quoted(unit));
      EXPECT_EQ(run.exitStatus, 0) << header << " with " << language.flags << ":\n" << run.output;
    }
  }
}

// A program a user writes: loads the library, calls two of its exports.
constexpr const char* kProgram = R"(#include <stdio.h>
#include <qmioe/qmioe.h>

int main(void) {
  static const QMChar text[] = {'q', 'm', 'i', 'o', 'e', 0};
  uint32_t major = 0, minor = 0, patch = 0;
  if (qmioegetversion(NULL, &major, &minor, &patch) != QM_OK) return 1;
  printf("qmioe %u.%u.%u, %u characters\n", (unsigned)major, (unsigned)minor, (unsigned)patch,
         (unsigned)skStrTLen(text));
  return 0;
}
)";

TEST(Install, GivesWhatAProgramBuildsAgainstWithPkgConfig) {
  TempDir temp;
  const std::string prefix = temp / "prefix";
  const ToolRun install =
      runTool(QMIOE_CMAKE_COMMAND, "--install " + quoted(QMIOE_BINARY_DIR) + " --prefix " + quoted(prefix));
  ASSERT_EQ(install.exitStatus, 0) << install.output;

  const std::string libdir = prefix + "/" QMIOE_INSTALL_LIBDIR;
  for (const std::string& file : {libdir + "/libqmioe.so", libdir + "/pkgconfig/qmioe.pc",
                                  prefix + "/" QMIOE_INSTALL_BINDIR "/qmhost"})
    EXPECT_TRUE(exists(file)) << file;
  for (const std::string& header : publicHeaders())
    EXPECT_TRUE(exists(prefix + "/" QMIOE_INSTALL_INCLUDEDIR "/qmioe/" + header)) << header;

  // The flags come from pkg-config alone: -m32 among them.
  const ToolRun flags = runTool("PKG_CONFIG_PATH=" + quoted(libdir + "/pkgconfig") + " pkg-config",
                                "--cflags --libs qmioe");
  ASSERT_EQ(flags.exitStatus, 0) << flags.output;
  EXPECT_TRUE(flags.shows("-m32")) << flags.output;
  EXPECT_TRUE(flags.shows("-lqmioe")) << flags.output;
  std::string pkgFlags = flags.output;
  pkgFlags.erase(pkgFlags.find_last_not_of(" \n") + 1);

  const std::string source = temp / "program.c";
  const std::string program = temp / "program";
  writeFile(source, kProgram);
  const ToolRun compile = runTool(QMIOE_C_COMPILER, "-std=c99 -Wall -Wextra -Werror " + quoted(source) + " -o " +
                                                        quoted(program) + " " + pkgFlags + " " QMIOE_SANITIZER_FLAGS);
  ASSERT_EQ(compile.exitStatus, 0) << compile.output;
  const ToolRun run = runTool("LD_LIBRARY_PATH=" + quoted(libdir) + " " + quoted(program), "");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "qmioe " QMIOE_VERSION ", 5 characters\n");

  // The installed host loads the installed library and its siblings, not
  // those of the build tree (the dynamic loader names the files it opens).
  const ToolRun host = runTool(
      "env -u QMHOST_EXTENSION_PATH LD_DEBUG=files " + quoted(prefix + "/" QMIOE_INSTALL_BINDIR "/qmhost"), "version");
  EXPECT_EQ(host.exitStatus, 0) << host.output;
  EXPECT_TRUE(host.shows("qmioe version " QMIOE_VERSION)) << host.output;
  for (const std::string library : {"libqmioe.so", "libqmfio.so", "libqmlink.so"}) {
    const std::vector<std::string> opened = filesOpened(host.output, library);
    EXPECT_FALSE(opened.empty()) << library << "\n" << host.output;
    for (const std::string& file : opened) EXPECT_EQ(file.rfind(prefix + "/", 0), 0u) << file;
  }
}

}  // namespace
}  // namespace qmtest
