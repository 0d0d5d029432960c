// What a user of the library gets: public headers that compile on their own
// as C and as C++, and an installation that a C program builds against with
// pkg-config and runs: the README's steps as written, and the examples.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Every header a user includes, as the installation holds it: the
// library's and the reference host's C header, each with the folder the
// source tree keeps it under.
struct InstalledHeader {
  std::string name;      // as included: "qmioe/status.h"
  std::string includes;  // the source folder that holds it
};
std::vector<InstalledHeader> installedHeaders() {
  std::vector<InstalledHeader> headers;
  for (const std::string& header : publicHeaders()) headers.push_back({"qmioe/" + header, QMIOE_SOURCE_DIR "/include"});
  headers.push_back({"qmhost/qmhost.h", QMIOE_SOURCE_DIR "/host/include"});
  return headers;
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
  const std::vector<InstalledHeader> headers = installedHeaders();
  ASSERT_GE(headers.size(), 2u);
  TempDir temp;
  for (const InstalledHeader& header : headers) {
    const std::string unit = temp / (header.name.substr(header.name.find('/') + 1) + ".unit");
    writeFile(unit, "#include \"" + header.name + "\"\n#include \"" + header.name +
                        "\"\ntypedef int qmioe_unit_is_not_empty;\n");
    for (const Language& language : languages) {
      const ToolRun run =
          runTool(language.compiler, std::string(language.flags) + " -fsyntax-only -I" + quoted(header.includes) +
                                         " -I" + quoted(QMIOE_SOURCE_DIR "/include") + " " + quoted(unit));
      EXPECT_EQ(run.exitStatus, 0) << header.name << " with " << language.flags << ":\n" << run.output;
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

// An installation made as a user makes it, in a temporary prefix, and the
// programs built against it with the flags pkg-config gives.
class Installation {
 public:
  Installation() : prefix_(temp_ / "prefix") {
    const ToolRun install =
        runTool(QMIOE_CMAKE_COMMAND, "--install " + quoted(QMIOE_BINARY_DIR) + " --prefix " + quoted(prefix()));
    EXPECT_EQ(install.exitStatus, 0) << install.output;
  }

  const std::string& prefix() const { return prefix_; }
  std::string libdir() const { return prefix_ + "/" QMIOE_INSTALL_LIBDIR; }
  std::string temp(const std::string& name) const { return temp_ / name; }

  // pkg-config's output for the packages, on one line.
  ToolRun pkgConfig(const std::string& packages) const {
    ToolRun flags =
        runTool("PKG_CONFIG_PATH=" + quoted(libdir() + "/pkgconfig") + " pkg-config", "--cflags --libs " + packages);
    flags.output.erase(flags.output.find_last_not_of(" \n") + 1);
    return flags;
  }

  // Compiles a C source with nothing but pkg-config's flags (and the
  // sanitizers of this build); the program's path.
  std::string build(const std::string& source, const std::string& packages, const char* standard) const {
    const ToolRun flags = pkgConfig(packages);
    EXPECT_EQ(flags.exitStatus, 0) << flags.output;
    const std::string program = temp_ / std::filesystem::path(source).stem().string();
    const ToolRun compile =
        runTool(QMIOE_C_COMPILER, std::string(standard) + " -Wall -Wextra -Werror -pedantic " + quoted(source) +
                                      " -o " + quoted(program) + " " + flags.output + " " QMIOE_SANITIZER_FLAGS);
    EXPECT_EQ(compile.exitStatus, 0) << source << ":\n" << compile.output;
    return program;
  }

  // Runs a program of the installation's users: the installed libraries on
  // the loader's path, no extension path from the environment.
  ToolRun run(const std::string& program, const std::string& args, const std::string& environment = "") const {
    return runTool("env -u QMHOST_EXTENSION_PATH LD_LIBRARY_PATH=" + quoted(libdir()) + " " + environment + " " +
                       quoted(program),
                   args);
  }

  // Whether every copy of each library the loader opened (LD_DEBUG=files)
  // is the installed one.
  void expectInstalledLibraries(const ToolRun& run, std::initializer_list<const char*> libraries) const {
    for (const std::string library : libraries) {
      const std::vector<std::string> opened = filesOpened(run.output, library);
      EXPECT_FALSE(opened.empty()) << library << "\n" << run.output;
      for (const std::string& file : opened) EXPECT_EQ(file.rfind(prefix_ + "/", 0), 0u) << file;
    }
  }

 private:
  TempDir temp_;
  std::string prefix_;
};

TEST(Install, GivesWhatAProgramBuildsAgainstWithPkgConfig) {
  Installation installed;
  const std::string& prefix = installed.prefix();
  const std::string libdir = installed.libdir();
  for (const std::string& file : {libdir + "/libqmioe.so", libdir + "/pkgconfig/qmioe.pc", libdir + "/libqmhost.so",
                                  libdir + "/pkgconfig/qmhost.pc", prefix + "/" QMIOE_INSTALL_BINDIR "/qmhost",
                                  prefix + "/" QMIOE_INSTALL_DATADIR "/bash-completion/completions/qmhost"})
    EXPECT_TRUE(exists(file)) << file;
  // The installed manual page renders without a warning from groff.
  const std::string man = "LC_ALL=C MANWIDTH=80 man --warnings=w -l " +
                          quoted(prefix + "/" QMIOE_INSTALL_MANDIR "/man1/qmhost.1");
  const ToolRun page = runTool("sh -c", quoted(man + " 2>&1 >/dev/null; echo status $?"));
  EXPECT_EQ(page.output, "status 0\n");
  EXPECT_TRUE(runTool("sh -c", quoted(man)).shows("qmhost - drives the qmioe file library"));
  for (const InstalledHeader& header : installedHeaders())
    EXPECT_TRUE(exists(prefix + "/" QMIOE_INSTALL_INCLUDEDIR "/" + header.name)) << header.name;

  // The flags come from pkg-config alone: -m32 among them, and the folders
  // of the prefix written plainly.
  for (const char* package : {"qmioe", "qmhost"}) {
    const ToolRun flags = installed.pkgConfig(package);
    ASSERT_EQ(flags.exitStatus, 0) << flags.output;
    EXPECT_TRUE(flags.shows("-m32")) << flags.output;
    EXPECT_TRUE(flags.shows(std::string("-l") + package)) << flags.output;
    EXPECT_TRUE(flags.shows("-I" + prefix + "/" QMIOE_INSTALL_INCLUDEDIR " ")) << flags.output;
    EXPECT_TRUE(flags.shows("-L" + libdir + " ")) << flags.output;
    EXPECT_FALSE(flags.shows("..")) << flags.output;
  }

  const std::string source = installed.temp("program.c");
  writeFile(source, kProgram);
  const ToolRun run = installed.run(installed.build(source, "qmioe", "-std=c99"), "");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "qmioe " QMIOE_VERSION ", 5 characters\n");

  // The installed host loads the installed library and its siblings, not
  // those of the build tree (the dynamic loader names the files it opens).
  const ToolRun host = installed.run(prefix + "/" QMIOE_INSTALL_BINDIR "/qmhost", "version", "LD_DEBUG=files");
  EXPECT_EQ(host.exitStatus, 0) << host.output;
  EXPECT_TRUE(host.shows("qmioe version " QMIOE_VERSION)) << host.output;
  installed.expectInstalledLibraries(host, {"libqmioe.so", "libqmfio.so", "libqmlink.so"});
}

// The README's steps of installing, as its indented blocks give them: each
// block of commands runs in a shell of its own, in a folder that holds the
// tree's examples/ and this build as build/plain, with the prefix /opt/qmioe
// standing for a temporary one; a block after a paragraph that begins
// "prints" is what the block before it prints.
TEST(Install, TheReadmesStepsWorkAsWritten) {
  const std::string readme = readFile(QMIOE_SOURCE_DIR "/README.md");
  const size_t start = readme.find("\n## Installing\n");
  ASSERT_NE(start, std::string::npos);
  const std::string section = readme.substr(start + 1, readme.find("\n## ", start + 1) - start);

  struct Block {
    std::string text;
    bool printed;  // what the block before it prints
  };
  std::vector<Block> blocks;
  std::string paragraph;  // the prose before the block being read
  bool inBlock = false;
  for (size_t at = 0; at < section.size();) {
    const size_t end = std::min(section.find('\n', at), section.size());
    const std::string line = section.substr(at, end - at);
    at = end + 1;
    if (line.rfind("    ", 0) == 0) {
      if (!inBlock) blocks.push_back({"", paragraph.rfind("prints", 0) == 0});
      blocks.back().text += line.substr(4) + "\n";
      inBlock = true;
    } else if (!line.empty()) {
      if (inBlock || paragraph.empty()) paragraph.clear();
      paragraph += (paragraph.empty() ? "" : " ") + line;
      inBlock = false;
    } else if (!inBlock) {
      paragraph += paragraph.empty() ? "" : "\n";
    }
  }
  ASSERT_GE(blocks.size(), 3u) << section;

  TempDir temp;
  const std::string prefix = temp / "prefix";
  ASSERT_EQ(mkdir((temp / "build").c_str(), 0755), 0);
  ASSERT_EQ(symlink(QMIOE_BINARY_DIR, (temp / "build/plain").c_str()), 0);
  ASSERT_EQ(symlink(QMIOE_SOURCE_DIR "/examples", (temp / "examples").c_str()), 0);
  // A build with the sanitizers links its programs with them.
  const std::string sanitizers = QMIOE_SANITIZER_FLAGS;
  const std::string shell =
      "set -e\ncd " + quoted(temp.path()) + "\n" +
      (sanitizers.empty() ? "" : "cc() { command cc \"$@\" " + sanitizers + "; }\n");
  ToolRun last;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].printed) {
      EXPECT_EQ(last.output, blocks[i].text) << "block " << i << " is not what block " << i - 1 << " prints";
      continue;
    }
    std::string commands = blocks[i].text;
    for (size_t at; (at = commands.find("/opt/qmioe")) != std::string::npos;) commands.replace(at, 10, prefix);
    const std::string script = temp / ("block" + std::to_string(i) + ".sh");
    writeFile(script, shell + commands);
    last = runTool("env -u QMHOST_EXTENSION_PATH bash", quoted(script));
    EXPECT_EQ(last.exitStatus, 0) << commands << last.output;
  }
  EXPECT_TRUE(exists(prefix + "/" QMIOE_INSTALL_LIBDIR "/libqmhost.so"));
}

// The examples, each built against an installation with nothing but
// pkg-config's flags and run on small files.
class Examples : public ::testing::Test {
 protected:
  std::string build(const char* example) {
    return installed_.build(QMIOE_SOURCE_DIR "/examples/" + std::string(example), "qmhost qmioe", "-std=c11");
  }
  const Installation& installed() const { return installed_; }
  const TempDir& work() const { return work_; }

 private:
  Installation installed_;
  TempDir work_;
};

TEST_F(Examples, LinesPrintsEachLineAsUtf8) {
  const std::string lines = build("lines.c");
  const std::string longLine(5000, 'x');  // longer than a record: it comes in pieces
  struct Case {
    const char* what;
    std::string bytes;
    const char* encoding;  // null: none given
    std::string printed;
  };
  const Case cases[] = {
      {"UTF-8, mark and CR LF", "\xEF\xBB\xBF" "caf\xC3\xA9\r\nna\xC3\xAFve\n", "utf-8", "caf\xC3\xA9\nna\xC3\xAFve\n"},
      {"UTF-16LE by name", std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10), "UTF_16le", "a\nb\n"},
      {"UTF-16BE by number", std::string("\0a\0\n\0b", 6), "24", "a\nb\n"},
      {"the system's encoding by default", "caf\xE9\n", nullptr, "caf\xC3\xA9\n"},
      {"a long line", longLine + "\nend", "latin1", longLine + "\nend\n"},
  };
  for (const Case& c : cases) {
    const std::string file = work() / "text";
    writeFile(file, c.bytes);
    const ToolRun run = installed().run(lines, quoted(file) + (c.encoding ? " " + std::string(c.encoding) : ""));
    EXPECT_EQ(run.exitStatus, 0) << c.what << ": " << run.output;
    EXPECT_EQ(run.output, c.printed) << c.what;
  }

  // The host loads the installed library and its siblings: the folder of
  // libqmhost.so is where it looks first.
  writeFile(work() / "text", "x\n");
  const ToolRun traced = installed().run(lines, quoted(work() / "text"), "LD_DEBUG=files");
  EXPECT_EQ(traced.exitStatus, 0) << traced.output;
  installed().expectInstalledLibraries(traced, {"libqmioe.so", "libqmfio.so", "libqmlink.so"});

  const ToolRun missing = installed().run(lines, quoted(work() / "missing"));
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(missing.shows("IOE_E_NOTFOUND")) << missing.output;
  EXPECT_EQ(installed().run(lines, quoted(work() / "text") + " klingon").exitStatus, 2);
}

// Names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Examples, RecodeReplacesTheTargetOnlyWhenEveryLineIsWritten) {
  const std::string recode = build("recode.c");
  const std::string in = work() / "in", out = work() / "out";
  const std::string longLine(70000, 'y');  // longer than a piece: joined again
  writeFile(in, "caf\xC3\xA9\r\n" + longLine + "\n");
  writeFile(out, "kept");
  ToolRun run = installed().run(recode, quoted(in) + " " + quoted(out) + " 20 25");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  std::string expected = std::string("\xFF\xFE" "c\0a\0f\0\xE9\0\n\0", 12);
  for (char c : longLine + "\n") expected += std::string{c, '\0'};
  EXPECT_EQ(readFile(out), expected);
  EXPECT_EQ(namesIn(work().path()), (std::vector<std::string>{"in", "out"})) << "the work file is gone";

  // Text that is no UTF-8 stops it: the target stays, the work file goes.
  writeFile(in, "good\nbad \xFF\n");
  writeFile(out, "kept");
  run = installed().run(recode, quoted(in) + " " + quoted(out) + " 20 25");
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_TRUE(run.shows("recode")) << run.output;
  EXPECT_EQ(readFile(out), "kept");
  EXPECT_EQ(namesIn(work().path()), (std::vector<std::string>{"in", "out"}));
}

TEST_F(Examples, TreeListsTheMembersThenCopiesAndRemovesTheCopy) {
  const std::string tree = build("tree.c");
  const std::string folder = work() / "folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
  writeFile(folder + "/sub/inner", "in");
  writeFile(folder + "/b.txt", "abc");
  writeFile(folder + "/a", "");
  // 2021-03-04 05:06:07 UTC for every member.
  const struct timespec when[2] = {{1614834367, 0}, {1614834367, 0}};
  for (const char* member : {"/sub", "/b.txt", "/a"})
    ASSERT_EQ(utimensat(AT_FDCWD, (folder + member).c_str(), when, 0), 0);

  const ToolRun run = installed().run(tree, quoted(folder + "/"), "TZ=UTC");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output,
            "           0  2021-03-04 05:06  a\n"
            "           3  2021-03-04 05:06  b.txt\n"
            "           -  2021-03-04 05:06  sub/\n"
            "copied: 3 members\n"
            "removed the copy\n");
  EXPECT_EQ(namesIn(work().path()), std::vector<std::string>{"folder"}) << "the copy is gone";

  const ToolRun missing = installed().run(tree, quoted(work() / "missing"));
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(missing.shows("IOE_E_NOTFOUND")) << missing.output;
}

TEST_F(Examples, ReportFormatsTheTableWithExactDecimals) {
  const ToolRun run = installed().run(build("report.c"), "");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  // The double nearest 2.675 lies below it: to two places it is 2.67.
  EXPECT_EQ(run.output,
            "item         qty     price      amount\n"
            "apples         3     0.100       0.300\n"
            "pears         12     0.350       4.200\n"
            "cherries     250     0.015       3.750\n"
            "melons         2     2.675       5.350\n"
            "total                           13.600\n"
            "2.675 to two places is 2.67: the double holds 2.674999999999999822364316059975\n");
}

}  // namespace
}  // namespace qmtest
