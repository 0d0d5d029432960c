// The password-database lookups: reentrant calls whose scratch area grows in
// a pool block when the system asks for more, within a bound.
#include <dlfcn.h>
#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include "paths/passwd_shim.h"
#include "paths/paths_fixture.h"

namespace qmtest {

PasswdShim& PasswdShim::get() {
  static PasswdShim shim;
  return shim;
}

namespace {

template <typename Real>
int shimmed(Real real, passwd* entry, size_t size, passwd** found) {
  PasswdShim& shim = PasswdShim::get();
  shim.scratchSizes.push_back(size);
  if (size < shim.minimumScratch) {
    *found = nullptr;
    return ERANGE;
  }
  const int error = real();
  if (error == 0 && *found != nullptr && shim.homeOverride) entry->pw_dir = shim.homeOverride->data();
  return error;
}

}  // namespace
}  // namespace qmtest

// The library's lookups reach these first; they forward to the system's.
extern "C" int getpwnam_r(const char* name, passwd* entry, char* buffer, size_t size, passwd** found) {
  using Lookup = int (*)(const char*, passwd*, char*, size_t, passwd**);
  static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getpwnam_r"));
  return qmtest::shimmed([&] { return real(name, entry, buffer, size, found); }, entry, size, found);
}

extern "C" int getpwuid_r(uid_t uid, passwd* entry, char* buffer, size_t size, passwd** found) {
  using Lookup = int (*)(uid_t, passwd*, char*, size_t, passwd**);
  static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getpwuid_r"));
  return qmtest::shimmed([&] { return real(uid, entry, buffer, size, found); }, entry, size, found);
}

namespace qmtest {
namespace {

class PasswdTest : public PathsTest {
 protected:
  PasswdTest() {
    const passwd* root = getpwnam("root");
    if (root != nullptr) rootHome_ = root->pw_dir;
    const passwd* me = getpwuid(getuid());
    if (me != nullptr) myHome_ = me->pw_dir;
  }
  uint64_t allocations() { return host().accounting().pool(ext()->pool).allocations; }

  ScopedPasswdShim shim_;
  ScopedEnv env_;
  std::string rootHome_;
  std::string myHome_;
};

TEST_F(PasswdTest, ScratchGrowsWhenTheSystemAsksForMore) {
  ASSERT_FALSE(rootHome_.empty());
  shim_->minimumScratch = 5000;
  const uint64_t before = allocations();
  const Expansion e = expandText("~root/x");
  EXPECT_EQ(e.status, QM_OK);
  EXPECT_EQ(e.text, (rootHome_ == "/" ? "/" : rootHome_) + "/x");
  EXPECT_EQ(shim_->scratchSizes, (std::vector<size_t>{1024, 4096, 16384}));
  // The name's bytes, two grown scratch blocks, the result.
  EXPECT_EQ(allocations() - before, 4u);
  EXPECT_EQ(extraBlocks(), 0);
}

TEST_F(PasswdTest, ByUserIdToo) {
  ASSERT_FALSE(myHome_.empty());
  env_.unset("HOME");
  shim_->minimumScratch = 2000;
  const Expansion e = expandText("~/y");
  EXPECT_EQ(e.status, QM_OK);
  EXPECT_EQ(e.text, (myHome_ == "/" ? "/" : myHome_) + "/y");
  EXPECT_EQ(shim_->scratchSizes, (std::vector<size_t>{1024, 4096}));
}

TEST_F(PasswdTest, GrowthIsBounded) {
  shim_->minimumScratch = size_t(1) << 30;
  const Expansion e = expandText("~root/x");
  // The lookup gives up: the user counts as unknown and the text stays.
  EXPECT_EQ(e.status, QM_OK);
  EXPECT_EQ(e.text, "~root/x");
  ASSERT_FALSE(shim_->scratchSizes.empty());
  EXPECT_EQ(shim_->scratchSizes.back(), size_t(1) << 20);
  EXPECT_EQ(extraBlocks(), 0);
}

TEST_F(PasswdTest, HomeThatDoesNotFitItsArea) {
  env_.unset("HOME");
  shim_->homeOverride = "/" + std::string(1023, 'h');
  EXPECT_EQ(expandText("~root").status, IOE_E_NAMETOOLONG);
  EXPECT_EQ(expandText("~/x").status, IOE_E_NAMETOOLONG);
  // With the "/" and the NUL of the join, 1022 bytes is the most that fits.
  shim_->homeOverride = "/" + std::string(1022, 'h');
  EXPECT_EQ(expandText("~root").status, IOE_E_NAMETOOLONG);
  shim_->homeOverride = "/" + std::string(1021, 'h');
  EXPECT_EQ(expandText("~root").text, *shim_->homeOverride);
  // An empty home drops the "~user".
  shim_->homeOverride = "";
  EXPECT_EQ(expandText("~root/z").text, "/z");
}

}  // namespace
}  // namespace qmtest
