// Splitting a path into directory, name, base and extension.
#include "paths/paths_fixture.h"

namespace qmtest {
namespace {

struct Part {
  const QMChar* at = nullptr;
  int32_t length = 0;
};

struct Split {
  QMStatus status = QM_OK;
  Part parts[4];  // directory, name, base, extension
};

class SplitTest : public PathsTest {
 protected:
  // The path with its own length, or with the length given.
  Split split(const std::u32string& path, std::optional<int32_t> given = std::nullopt) {
    Split s;
    QMChar* p[4] = {reinterpret_cast<QMChar*>(1), reinterpret_cast<QMChar*>(1), reinterpret_cast<QMChar*>(1),
                    reinterpret_cast<QMChar*>(1)};
    int32_t n[4] = {99, 99, 99, 99};
    s.status = bkioesplitpath(ext(), path.empty() ? nullptr : units(path),
                              given ? *given : static_cast<int32_t>(path.size()), &p[0], &n[0], &p[1], &n[1], &p[2],
                              &n[2], &p[3], &n[3]);
    for (int i = 0; i < 4; ++i) s.parts[i] = {p[i], n[i]};
    return s;
  }
  static std::optional<std::string> text(const Part& part) {
    if (part.at == nullptr) return std::nullopt;
    return utf8(part.at, part.length);
  }
};

TEST_F(SplitTest, Parts) {
  using P = std::optional<std::string>;
  const std::nullopt_t none = std::nullopt;
  struct Case {
    const char* path;
    P directory, name, base, extension;
  };
  const Case cases[] = {
      {"/usr/lib/libx.so.1", "/usr/lib", "libx.so.1", "libx.so", "1"},
      {"abc", none, "abc", "abc", none},
      {"/abc", "/", "abc", "abc", none},
      {"a//b", "a/", "b", "b", none},
      {"dir/", "dir", none, none, none},
      {"/", "/", none, none, none},
      {".profile", none, ".profile", ".profile", none},
      {"dir/.profile", "dir", ".profile", ".profile", none},
      {"dir/file.", "dir", "file.", "file.", none},
      {"a.b/c", "a.b", "c", "c", none},
      {"x..y", none, "x..y", "x.", "y"},
      {".", none, ".", ".", none},
      {"..", none, "..", "..", none},
      {"/.x.", "/", ".x.", ".x.", none},
      {"a.b", none, "a.b", "a", "b"},
      {"//", "/", none, none, none},
      {"/a/b.c/", "/a/b.c", none, none, none},
  };
  for (const Case& c : cases) {
    const std::u32string path = qm(c.path);
    const Split s = split(path);
    ASSERT_EQ(s.status, QM_OK) << c.path;
    const P expected[4] = {c.directory, c.name, c.base, c.extension};
    const QMChar* block = nullptr;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(text(s.parts[i]), expected[i]) << c.path << " part " << i;
      if (s.parts[i].at == nullptr) {
        EXPECT_EQ(s.parts[i].length, 0) << c.path << " part " << i;
      }
      if (block == nullptr) block = s.parts[i].at;
    }
    // Every part points into the one copy, at its place in the path.
    const ptrdiff_t size = static_cast<ptrdiff_t>(path.size());
    if (s.parts[0].at != nullptr) {
      EXPECT_EQ(s.parts[0].at, block);
    }
    if (s.parts[1].at != nullptr) {
      EXPECT_EQ(s.parts[1].at - block, size - s.parts[1].length) << c.path;
    }
    EXPECT_EQ(s.parts[2].at, s.parts[1].at) << c.path;
    if (s.parts[3].at != nullptr) {
      EXPECT_EQ(s.parts[3].at - block, size - s.parts[3].length) << c.path;
    }
    EXPECT_NE(block, units(path));
    EXPECT_EQ(extraBlocks(), 1);
    EXPECT_EQ(bkioesplitpathdestroy(ext(), const_cast<QMChar*>(s.parts[0].at),
                                    const_cast<QMChar*>(s.parts[1].at), const_cast<QMChar*>(s.parts[2].at),
                                    const_cast<QMChar*>(s.parts[3].at)),
              QM_OK);
    EXPECT_EQ(extraBlocks(), 0) << c.path;
    EXPECT_EQ(misuses(), 0u) << c.path;
  }
}

TEST_F(SplitTest, NoPathGivesOneAndANegativeLengthIsRefused) {
  // Nothing is stored and nothing allocated in any of them.
  struct Case {
    std::u32string path;
    std::optional<int32_t> length;
    QMStatus status;
  } const cases[] = {
      {U"", std::nullopt, 1}, {U"abc", 0, 1}, {U"abc", -1, IOE_E_BADARG}, {U"abc", INT32_MIN, IOE_E_BADARG},
      {U"", -1, IOE_E_BADARG},
  };
  for (const Case& c : cases) {
    const Split s = split(c.path, c.length);
    EXPECT_EQ(statusName(s.status), statusName(c.status)) << utf8(c.path) << " " << c.length.value_or(99);
    for (const Part& part : s.parts) EXPECT_EQ(part.length, 99);
    EXPECT_EQ(extraBlocks(), 0);
  }
}

TEST_F(SplitTest, DestroyReleasesTheFirstNonNullPartOnly) {
  EXPECT_EQ(bkioesplitpathdestroy(ext(), nullptr, nullptr, nullptr, nullptr), QM_OK);
  // With nothing to release the extension is not needed.
  EXPECT_EQ(bkioesplitpathdestroy(nullptr, nullptr, nullptr, nullptr, nullptr), QM_OK);
  const Split s = split(U"abc");
  ASSERT_EQ(s.parts[0].at, nullptr);
  // The name is the block; the base points to the same place and is not freed again.
  EXPECT_EQ(bkioesplitpathdestroy(ext(), nullptr, const_cast<QMChar*>(s.parts[1].at),
                                  const_cast<QMChar*>(s.parts[2].at), nullptr),
            QM_OK);
  EXPECT_EQ(extraBlocks(), 0);
  EXPECT_EQ(misuses(), 0u);
}

TEST_F(SplitTest, LengthWhoseByteSizeOverflows) {
  QMChar* p = nullptr;
  int32_t n = 0;
  EXPECT_EQ(bkioesplitpath(ext(), units(U"abc"), 0x40000000, &p, &n, &p, &n, &p, &n, &p, &n), QM_E_NOMEM);
}

}  // namespace
}  // namespace qmtest
