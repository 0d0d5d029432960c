// Building a path from a directory, a name and an extension.
#include <sys/stat.h>
#include <unistd.h>

#include "paths/paths_fixture.h"
#include "support/temp_dir.h"

namespace qmtest {
namespace {

struct Built {
  QMStatus status = QM_OK;
  std::string text;
  bool resultNull = true;
};

// A part of a build: absent (null pointer) or text; length may differ from the text's.
struct Arg {
  std::optional<std::u32string> text;
  std::optional<int32_t> length;
  Arg() = default;
  Arg(const char* utf8) : text(qm(utf8)) {}
  Arg(std::u32string units) : text(std::move(units)) {}
  static Arg null(int32_t length) {
    Arg a;
    a.length = length;
    return a;
  }
  static Arg sized(const char* utf8, int32_t length) {
    Arg a(utf8);
    a.length = length;
    return a;
  }
  const QMChar* data() const { return text ? units(*text) : nullptr; }
  int32_t size() const { return length ? *length : (text ? static_cast<int32_t>(text->size()) : 0); }
};

class BuildTest : public PathsTest {
 protected:
  BuildTest() : cwd_(temp_.path()) { env_.set("HOME", "/h"); }

  Built build(const Arg& directory, const Arg& name, const Arg& extension) {
    Built b;
    QMChar* result = reinterpret_cast<QMChar*>(1);
    int32_t resultLength = 99;
    b.status = bkioebuildpath(ext(), directory.data(), directory.size(), name.data(), name.size(), extension.data(),
                              extension.size(), &result, &resultLength);
    b.resultNull = result == nullptr;
    if (b.status == QM_OK && result != nullptr) b.text = utf8(result, static_cast<uint32_t>(resultLength));
    EXPECT_EQ(bkioebuildpathdestroy(ext(), result), QM_OK);
    EXPECT_EQ(extraBlocks(), 0);
    return b;
  }
  void expectBuilt(const Arg& directory, const Arg& name, const Arg& extension, const std::string& expected) {
    const Built b = build(directory, name, extension);
    EXPECT_EQ(statusName(b.status), "QM_OK") << expected;
    EXPECT_EQ(b.text, expected);
  }
  void expectStatus(const Arg& directory, const Arg& name, const Arg& extension, QMStatus status) {
    const Built b = build(directory, name, extension);
    EXPECT_EQ(statusName(b.status), statusName(status));
    EXPECT_TRUE(b.resultNull);
  }

  TempDir temp_;
  ScopedCwd cwd_;
  ScopedEnv env_;
};

TEST_F(BuildTest, Joins) {
  const std::string cwd = temp_.path();
  expectBuilt("/tmp   ", "data  ", "txt ", "/tmp/data.txt");
  expectBuilt("/tmp/", "data", {}, "/tmp/data");
  expectBuilt({}, "f", {}, cwd + "/f");
  expectBuilt("", "f", {}, cwd + "/f");
  expectBuilt("$HOME", "f", {}, "/h/f");
  expectBuilt("d", {}, "txt", cwd + "/d/.txt");
  expectBuilt("d", "   ", {}, cwd + "/d");
  expectBuilt("~", "f", "c", "/h/f.c");
  expectBuilt({}, {}, {}, cwd);
  // An extension of blanks only still brings its ".".
  expectBuilt("/x", "f", "  ", "/x/f.");
  // An extension of no characters brings none.
  expectBuilt("/x", "f", "", "/x/f");
  // A null extension with a length writes the separator but nothing else.
  expectBuilt("/x", {}, Arg::null(3), "/x");
  // A directory of blanks only appends nothing: the name stays relative.
  expectBuilt("   ", "f", {}, cwd + "/f");
  expectBuilt("   ", {}, "e", cwd + "/.e");
}

// Each part ends at its first NUL, as a whole name does in the expansion: a
// NUL-padded part must not cut off the parts after it, which would name
// another file (the directory itself, or a name without its extension).
TEST_F(BuildTest, EachPartEndsAtItsFirstNul) {
  using namespace std::string_literals;
  const std::string cwd = temp_.path();
  const std::u32string nuls(8, U'\0');
  expectBuilt(U"/tmp"s + nuls, "victim", "txt", "/tmp/victim.txt");
  expectBuilt("/tmp", U"victim"s + nuls, "txt", "/tmp/victim.txt");
  expectBuilt("/tmp", "victim", U"txt"s + nuls, "/tmp/victim.txt");
  expectBuilt(U"/tmp"s + nuls, U"victim"s + nuls, U"txt"s + nuls, "/tmp/victim.txt");
  // Blanks before the padding are trailing blanks; text after the first NUL
  // is not part of the part.
  expectBuilt(U"/tmp  \0/x"s, U"vic\0tim"s, U"t \0xt"s, "/tmp/vic.t");
  // A part of padding only: the directory is the current one, the name or
  // extension is empty.
  expectBuilt(U"\0/etc"s, "f", {}, cwd + "/f");
  expectBuilt("/d", nuls, "txt", "/d/.txt");
  expectBuilt("/d", "f", nuls, "/d/f.");
  // The padding does not count against the directory's 1024 characters.
  expectBuilt(U"/d"s + std::u32string(2000, U'\0'), "f", {}, "/d/f");
}

TEST_F(BuildTest, NothingBuilt) {
  expectStatus("   ", "  ", {}, IOE_E_BADARG);
  expectStatus("  ", {}, {}, IOE_E_BADARG);
  expectStatus("/d", Arg::null(2), {}, IOE_E_BADARG);
}

// Lengths are never negative: a negative one is refused before any part is
// read (a directory of -1 is not read up to some NUL beyond it, an extension
// of -1 is not taken as given), whatever the others are.
TEST_F(BuildTest, NegativeLengthsAreRefused) {
  struct Case {
    Arg directory, name, extension;
  } const cases[] = {
      {Arg::sized("/d", -1), "f", "txt"},     {"/d", Arg::sized("f", -1), "txt"},
      {"/d", "f", Arg::sized("txt", -1)},     {"/d", "f", Arg::sized("txt", INT32_MIN)},
      {Arg::null(-1), "f", {}},               {"/d", Arg::null(-1), {}},
      {"/d", "f", Arg::null(-1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.directory.size() << " " << c.name.size() << " " << c.extension.size());
    expectStatus(c.directory, c.name, c.extension, IOE_E_BADARG);
  }
}

TEST_F(BuildTest, LengthLimits) {
  auto dir = [](size_t length, char last = 'd') {
    std::string text(length, 'd');
    text.front() = '/';
    text.back() = last;
    return text;
  };
  // The directory alone: 1024 characters pass the build and are refused by
  // the expansion (its text must fit 1023 bytes); 1025 give 1.
  expectStatus(dir(1025).c_str(), {}, {}, 1);
  expectStatus(dir(1024).c_str(), {}, {}, IOE_E_NAMETOOLONG);
  expectStatus((dir(1025) + "   ").c_str(), {}, {}, 1);
  expectBuilt((dir(1023) + "      ").c_str(), {}, {}, dir(1023));
  // No room for the separator after 1023 characters.
  expectStatus(dir(1023).c_str(), "n", {}, IOE_E_NAMETOOLONG);
  // 1022 + "/" + 1 fill the area exactly; the text is then one byte too long
  // for the expansion.
  expectStatus(dir(1022).c_str(), "n", {}, IOE_E_NAMETOOLONG);
  expectBuilt(dir(1021).c_str(), "n", {}, dir(1021) + "/n");
  expectStatus(dir(1021).c_str(), "nn", {}, IOE_E_NAMETOOLONG);
  // A directory ending in "/" needs no separator.
  expectBuilt(dir(1022, '/').c_str(), "n", {}, dir(1022, '/') + "n");
  // The extension must leave 2 characters of space.
  expectBuilt("/d", "n", std::string(1018, 'e').c_str(), "/d/n." + std::string(1018, 'e'));
  expectStatus("/d", "n", std::string(1019, 'e').c_str(), IOE_E_NAMETOOLONG);
  expectStatus("/d", "n", std::string(1020, 'e').c_str(), IOE_E_NAMETOOLONG);
  expectStatus("/d", "n", std::string(1021, 'e').c_str(), IOE_E_NAMETOOLONG);
  // A name longer than the space left is refused before it is copied.
  expectStatus("/d", std::string(1022, 'n').c_str(), {}, IOE_E_NAMETOOLONG);
  expectStatus({}, std::string(5000, 'n').c_str(), {}, IOE_E_NAMETOOLONG);
}

TEST_F(BuildTest, ExpansionFailuresComeBackAsTheyAre) {
  ScopedCwd root("/");
  expectStatus("..", "f", {}, IOE_E_FAILED);
  expectStatus("/d", "caf\u00e9\u4e2d", {}, IOE_E_FAILED);
}

TEST_F(BuildTest, UnreadableCurrentDirectory) {
  const std::string doomed = temp_ / "doomed";
  ASSERT_EQ(mkdir(doomed.c_str(), 0755), 0);
  ScopedCwd inside(doomed);
  ASSERT_EQ(rmdir(doomed.c_str()), 0);
  expectStatus({}, "f", {}, IOE_E_FAILED);
  expectStatus("d", "f", {}, IOE_E_FAILED);
  expectBuilt("/d", "f", {}, "/d/f");
}

TEST_F(BuildTest, DestroyOfNull) { EXPECT_EQ(bkioebuildpathdestroy(ext(), nullptr), QM_OK); }

}  // namespace
}  // namespace qmtest
