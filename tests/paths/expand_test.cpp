// Path expansion: variables, "~", leading dot steps, the current directory,
// trailing "/", and the limits of the 1024-byte areas.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "paths/paths_fixture.h"
#include "support/temp_dir.h"

namespace {
std::atomic<uint32_t> getenvCount{0};
}  // namespace

// The lookups of the library (and of everything else in this binary) reach
// this getenv first: it counts them and reads the environment as the C
// library's does.
extern "C" char* getenv(const char* name) noexcept {
  getenvCount.fetch_add(1, std::memory_order_relaxed);
  if (environ == nullptr) return nullptr;
  const size_t length = std::strlen(name);
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
  return nullptr;
}

namespace qmtest {
namespace {

using namespace std::string_literals;

uint32_t getenvCalls() { return getenvCount.load(std::memory_order_relaxed); }

// "$A" and 3 give "$A3".
std::string numbered(const char* prefix, int number) {
  std::string text = prefix;
  text += std::to_string(number);
  return text;
}

// Replaces every "{cwd}" by the given directory.
std::string withCwd(std::string text, const std::string& cwd) {
  for (size_t at; (at = text.find("{cwd}")) != std::string::npos;) text.replace(at, 5, cwd);
  return text;
}

struct Case {
  const char* name;
  const char* expected;  // "{cwd}" stands for the current directory
};

class ExpandTest : public PathsTest {
 protected:
  ExpandTest() {
    EXPECT_EQ(mkdir((temp_ / "home").c_str(), 0755), 0);
    EXPECT_EQ(mkdir(user_.c_str(), 0755), 0);
  }
  void expectCases(const std::vector<Case>& cases, const std::string& cwd) {
    for (const Case& c : cases) {
      const Expansion e = expandText(c.name);
      EXPECT_EQ(e.status, QM_OK) << "‹" << c.name << "›: " << statusName(e.status);
      EXPECT_EQ(e.text, withCwd(c.expected, cwd)) << "‹" << c.name << "›";
      EXPECT_EQ(e.length, qm(e.text).size());
    }
  }
  void expectStatus(const std::string& name, QMStatus status) {
    const Expansion e = expandText(name);
    EXPECT_EQ(statusName(e.status), statusName(status)) << "‹" << name << "›";
    EXPECT_FALSE(e.block) << "‹" << name << "›";
  }

  TempDir temp_;
  const std::string user_ = temp_ / "home/u";  // stands for /home/u
};

TEST_F(ExpandTest, RelativeNamesAndLeadingDotSteps) {
  ScopedCwd cwd(user_);
  const std::string home = temp_ / "home";
  expectCases(
      {
          {"a/b", "{cwd}/a/b"},
          {"./a", "{cwd}/a"},
          {"../x", (home + "/x").c_str()},
          {"..", home.c_str()},
          {".", "{cwd}"},
          {"./", "{cwd}"},
          {"", "{cwd}"},
          {".a", "{cwd}/.a"},
          {"..a", "{cwd}/..a"},
          {"...", "{cwd}/..."},
          {"a/../b", "{cwd}/a/../b"},
          {"./.a", "{cwd}/.a"},
          {"./../x", (home + "/x").c_str()},
          {"././../", home.c_str()},
          {".//./x", "{cwd}/x"},
          {"..//x//", (home + "/x").c_str()},
          {"./x/./y", "{cwd}/x/./y"},
      },
      user_);
}

TEST_F(ExpandTest, ClimbingToAndAboveTheRoot) {
  {
    ScopedCwd cwd("/");
    expectCases({{"x", "//x"}, {".", "/"}, {"./x", "//x"}, {"", "/"}}, "/");
    expectStatus("../x", IOE_E_FAILED);
    expectStatus("./..", IOE_E_FAILED);
  }
  {
    // A directory one level below the root.
    const std::string top = "/" + temp_.path().substr(1, temp_.path().find('/', 1) - 1);
    ScopedCwd cwd(top);
    expectCases({{"../x", "//x"}, {"..", "/"}}, top);
    expectStatus("../..", IOE_E_FAILED);
    expectStatus("../../x", IOE_E_FAILED);
  }
}

TEST_F(ExpandTest, AbsoluteNamesAndTrailingSlashes) {
  expectCases({{"/a/b///", "/a/b"}, {"/", "/"}, {"//", "/"}, {"///", "/"}, {"/a/./b", "/a/./b"}}, "");
}

TEST_F(ExpandTest, HomeFromTheEnvironment) {
  ScopedCwd cwd(user_);
  ScopedEnv env;
  env.set("HOME", "/home/me/");
  expectCases({{"~", "/home/me"}, {"~/x", "/home/me/x"}, {"~//x", "/home/me/x"}, {"~/", "/home/me"}}, user_);
  env.set("HOME", "/");
  expectCases({{"~", "/"}, {"~/x", "//x"}}, user_);
  // An empty HOME is defined: the "~" is dropped.
  env.set("HOME", "");
  expectCases({{"~", ""}, {"~/x", "/x"}}, user_);
  EXPECT_TRUE(expandText("~").block);
}

TEST_F(ExpandTest, HomeFromThePasswordDatabase) {
  ScopedCwd cwd(user_);
  ScopedEnv env;
  env.unset("HOME");
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  std::string myHome = me->pw_dir;
  const passwd* root = getpwnam("root");
  ASSERT_NE(root, nullptr);
  std::string rootHome = root->pw_dir;
  auto joined = [](const std::string& home, const std::string& rest) {
    return (home == "/" ? "/" : home) + rest;
  };
  expectCases({{"~/x", joined(myHome, "/x").c_str()},
               {"~root/x", joined(rootHome, "/x").c_str()},
               {"~nosuchuser/x", "~nosuchuser/x"},
               {"~nosuchuser", "~nosuchuser"}},
              user_);
}

TEST_F(ExpandTest, Variables) {
  ScopedCwd cwd(user_);
  ScopedEnv env;
  env.set("V", "/data").unset("Vx").unset("UNDEFINED").set("A", "/a$B").set("B", "b").set("HOME", "/h");
  env.set("T", "~").set("DOTS", "./sub").set("UP", "../x").set("EMPTY", "").set("{HOME}", "/braced");
  expectCases(
      {
          {"$V/f", "/data/f"},
          {"$V.txt", "/data.txt"},
          {"$Vx/f", "{cwd}/$Vx/f"},
          {"$UNDEFINED/f", "{cwd}/$UNDEFINED/f"},
          {"$/x", "{cwd}/$/x"},
          {"$A/c", "/ab/c"},
          {"$HOME/x", "/h/x"},
          {"$T/x", "/h/x"},
          {"$T", "/h"},
          {"$DOTS/f", "{cwd}/sub/f"},
          {"$UP", (temp_ / "home/x").c_str()},
          {"a$", "{cwd}/a$"},
          {"$", "{cwd}/$"},
          {"$$V", "{cwd}/$/data"},
          {"$EMPTY/x", "/x"},
          {"/p/$EMPTY", "/p"},
          {"${HOME}/x", "/braced/x"},
          {"/$V$V", "//data/data"},
      },
      user_);
  env.set("Vx", "/other");
  expectCases({{"$Vx/f", "/other/f"}}, user_);
}

TEST_F(ExpandTest, VariableNamesUpTo111BytesAreLookedUp) {
  ScopedCwd cwd(user_);
  ScopedEnv env;
  const std::string name111(111, 'N');
  const std::string name112(112, 'N');
  env.set(name111, "/v111").set(name112, "/v112");
  expectCases({{("$" + name111 + "/f").c_str(), "/v111/f"},
               {("$" + name112 + "/f").c_str(), ("{cwd}/$" + name112 + "/f").c_str()}},
              user_);
}

TEST_F(ExpandTest, NestedValuesExpandFully) {
  ScopedCwd cwd(user_);
  ScopedEnv env;
  // A chain of 16 distinct variables: A1=$A2, ..., A15=$A16, A16=/v.
  for (int i = 1; i < 16; ++i) env.set(numbered("A", i), numbered("$A", i + 1));
  env.set("A16", "/v");
  // Each level adds text before and after its reference.
  for (int i = 1; i < 16; ++i) env.set(numbered("B", i), numbered("b$B", i + 1) + "/x");
  env.set("B16", "/v");
  std::string nested = user_ + "/" + std::string(15, 'b') + "/v";
  for (int i = 1; i < 16; ++i) nested += "/x";
  expectCases({{"$A1/f", "/v/f"}, {"/x$A16", "/x/v"}, {"$B1", nested.c_str()}}, user_);
}

// A bound that is reached refuses the name: a result with "$" text left in
// it would name another file.
TEST_F(ExpandTest, ValuesThatReferToThemselvesAreRefused) {
  ScopedCwd cwd(user_);
  ScopedEnv env;
  env.set("SELF", "$SELF").set("P", "/p$Q").set("Q", "q$P").set("TAILSELF", "/t/$TAILSELF");
  for (int i = 0; i < 100; ++i) env.set(numbered("C", i), numbered("$C", i + 1));
  env.set("C100", "/deep");
  for (const char* name : {"$SELF/x", "$P", "/a/$TAILSELF", "$C0/x"}) expectStatus(name, IOE_E_NAMETOOLONG);
}

// Values that multiply references: every level holds four references to the
// next, so the unbounded expansion would make 4^10 lookups; the bound stops
// it after a thousand or so.  The lookups are counted by the test binary's
// getenv.
TEST_F(ExpandTest, LookupsAreBounded) {
  ScopedCwd cwd(user_);
  ScopedEnv env;
  env.set("L10", "");
  for (int level = 9; level >= 0; --level) {
    const std::string next = numbered("$L", level + 1);
    env.set(numbered("L", level), next + next + next + next);
  }
  uint32_t before = getenvCalls();
  expectStatus("/f$L0", IOE_E_NAMETOOLONG);
  const uint32_t fanOut = getenvCalls() - before;
  EXPECT_GE(fanOut, 512u);
  EXPECT_LE(fanOut, 2048u);

  // The most references a name can hold by itself stay within the bound:
  // 511 of a variable defined empty.
  env.set("E", "");
  std::string many = "/";
  for (int i = 0; i < 511; ++i) many += "$E";
  ASSERT_EQ(many.size(), 1023u);
  before = getenvCalls();
  expectCases({{many.c_str(), "/"}}, user_);
  EXPECT_EQ(getenvCalls() - before, 511u);
}

TEST_F(ExpandTest, NameEndsAtItsFirstNul) {
  ScopedCwd cwd(user_);
  const std::u32string embedded = U"ab\0cd"s;
  EXPECT_EQ(expand(embedded).text, user_ + "/ab");
  EXPECT_EQ(expand(U"/x\0/y"s).text, "/x");
  EXPECT_EQ(expand(U"\0/abs"s).text, user_);
  // Wherever the NUL lies (in the first units, in a later group of four, in
  // the units after the last group), what follows it is not converted: here
  // a last character that the system encoding does not have.
  for (size_t place = 0; place <= 12; ++place) {
    std::u32string name = U"/abcdefghijkl\u4e2d"s;
    name[place] = 0;
    const std::string kept = std::string("/abcdefghijkl").substr(0, place);
    EXPECT_EQ(expand(name).text, place == 0 ? user_ : kept) << "NUL at " << place;
  }
  // A length beyond the first NUL does not count against the limit.
  std::u32string padded = U"/n"s;
  padded.push_back(0);
  padded.append(5000, U'a');
  EXPECT_EQ(expand(padded).text, "/n");
  // Null text with no length is the empty name.
  EXPECT_EQ(expand(nullptr, 0).text, user_);
  EXPECT_EQ(expand(nullptr, 3).status, IOE_E_BADARG);
}

TEST_F(ExpandTest, NothingIsCutToFit) {
  ScopedCwd cwd(user_);
  ScopedEnv env;
  const std::string long1023 = "/" + std::string(1022, 'a');
  expectCases({{long1023.c_str(), long1023.c_str()}}, user_);
  expectStatus(long1023 + "b", IOE_E_NAMETOOLONG);  // the name's byte form exceeds 1023 bytes
  expectStatus(long1023 + "////", IOE_E_NAMETOOLONG);

  // Copied text and a variable's value that overflow the area.
  env.set("BIG", std::string(600, 'v'));
  expectStatus("/$BIG/$BIG", IOE_E_NAMETOOLONG);
  env.set("HALF", "/" + std::string(1021, 'h'));
  expectCases({{"$HALF/", ("/" + std::string(1021, 'h')).c_str()}}, user_);
  expectStatus("$HALF/x", IOE_E_NAMETOOLONG);
  // An undefined variable stays as text, and that text must fit too.
  expectStatus("$HALF$QMIOE_UNDEFINED", IOE_E_NAMETOOLONG);
  // A value whose "$" part exceeds its area.
  env.set("TAIL", "/t$" + std::string(1100, 'z'));
  expectStatus("$TAIL", IOE_E_NAMETOOLONG);
  // ... also when its expansion would be short: 1023 bytes of references to
  // an empty variable fit, 1024 do not.
  env.set("E", "");
  std::string empties;
  for (int i = 0; i < 511; ++i) empties += "$E";
  env.set("FITS", "/f" + empties + "$").set("OVER", "/o" + empties + "$E");
  expectCases({{"$FITS", "/f$"}}, user_);
  expectStatus("$OVER", IOE_E_NAMETOOLONG);
  env.set("NESTED", "$HALF").set("NESTED2", "$HALF/y");
  expectStatus("$NESTED2", IOE_E_NAMETOOLONG);
  expectCases({{"$NESTED", ("/" + std::string(1021, 'h')).c_str()}}, user_);
}

TEST_F(ExpandTest, PrefixAndRestMustFitTogether) {
  ScopedEnv env;
  // Prefix + "/" + rest + NUL = 1024 bytes exactly: accepted; one more: refused.
  const std::string home = "/" + std::string(1011, 'h');  // 1012 bytes
  env.set("HOME", home);
  const std::string fits = std::string(10, 'r');          // 1012 + 1 + 10 + 1 = 1024
  expectCases({{("~/" + fits).c_str(), (home + "/" + fits).c_str()}}, "");
  expectStatus("~/" + fits + "r", IOE_E_NAMETOOLONG);
  env.set("HOME", "/" + std::string(1023, 'h'));
  expectStatus("~", IOE_E_NAMETOOLONG);
  env.set("HOME", "/" + std::string(5000, 'h'));
  expectStatus("~/x", IOE_E_NAMETOOLONG);

  // The current directory as the prefix.
  ScopedCwd cwd(user_);
  const size_t room = 1024 - user_.size() - 2;
  expectCases({{std::string(room, 'c').c_str(), (user_ + "/" + std::string(room, 'c')).c_str()}}, user_);
  expectStatus(std::string(room + 1, 'c'), IOE_E_NAMETOOLONG);
}

TEST_F(ExpandTest, UnreadableCurrentDirectory) {
  ScopedEnv env;
  env.set("HOME", "/h").set("V", "/v");
  const std::string doomed = temp_ / "doomed";
  ASSERT_EQ(mkdir(doomed.c_str(), 0755), 0);
  ScopedCwd cwd(doomed);
  ASSERT_EQ(rmdir(doomed.c_str()), 0);
  expectStatus("x", IOE_E_FAILED);
  expectStatus("./x", IOE_E_FAILED);
  expectStatus("", IOE_E_FAILED);
  // Names that need no current directory do not read it.
  expectCases({{"/a/b", "/a/b"}, {"~/x", "/h/x"}, {"$V/x", "/v/x"}, {"~nosuchuser/x", "~nosuchuser/x"}}, "");
}

TEST_F(ExpandTest, CurrentDirectoryLongerThanItsArea) {
  std::string deep = temp_.path();
  const std::string component(200, 'd');
  while (deep.size() < 1100) {
    deep += "/" + component;
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ScopedCwd cwd(deep);
  expectStatus("x", IOE_E_FAILED);
  expectCases({{"/abs", "/abs"}}, "");
}

TEST_F(ExpandTest, CharactersOutsideTheSystemEncodingFail) {
  const Expansion e = expandText("/caf\u00e9/\u4e2d");
  EXPECT_EQ(e.status, IOE_E_FAILED);
  EXPECT_FALSE(e.block);
  EXPECT_EQ(expandText("/caf\u00e9").text, "/caf\u00e9");  // ISO-8859-1 round-trips
}

// The encoder is the first conversion, the decoder of the result the second:
// when the decoder fails the block comes back with its length, for the
// caller to release.
TEST_F(ExpandTest, FailedFinalConversionHandsTheBlockBack) {
  const std::u32string name = U"/a/b"s;
  QMChar* expanded = nullptr;
  uint32_t length = 99;
  host().faults().fail(qmhost::Event::Transcode, 2);
  EXPECT_EQ(bkioeexpand_path(ext(), units(name), qmtest::length(name), &expanded, &length), IOE_E_FAILED);
  EXPECT_EQ(host().faults().fired(qmhost::Event::Transcode), 1u);
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(extraBlocks(), 1);
  EXPECT_EQ(bkioeexpand_path_free(ext()->pool, expanded), QM_OK);
  EXPECT_EQ(extraBlocks(), 0);
  EXPECT_EQ(misuses(), 0u);
}

TEST_F(ExpandTest, NullExtension) {
  QMChar* expanded = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(bkioeexpand_path(nullptr, units(U"/a"s), 2, &expanded, &length), IOE_E_BADHANDLE);
  EXPECT_EQ(expanded, nullptr);
}

}  // namespace
}  // namespace qmtest
