// Entry points given no extension or no file: a refusal with its status and
// nothing written or allocated, before any other argument is looked at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "qmioe/file.h"
#include "qmioe/paths.h"
#include "support/extension_fixture.h"
#include "support/qmtext.h"
#include "support/temp_dir.h"

namespace {

using qmtest::ExtensionTest;

class EntryHandles : public ExtensionTest {};

TEST_F(EntryHandles, MissingExtensionOrFileIsABadHandle) {
  const std::u32string path = qmtest::qm("/tmp/f");
  const QMChar* text = qmtest::units(path);
  const uint32_t length = qmtest::length(path);
  QMChar* outputs[4] = {};
  int32_t lengths[4] = {7, 7, 7, 7};
  QMChar block[4] = {};
  IoeOpenParams params{};
  params.access = IOE_ACCESS_INPUT;
  QMStatus openStatus = 0;
  struct Case {
    const char* what;
    std::function<QMStatus()> call;
  } cases[] = {
      {"qmioeopen", [&] {
         IoeFile* file = qmioeopen(nullptr, text, int32_t(length), &params, 0, 0, nullptr, &openStatus);
         EXPECT_EQ(file, nullptr);
         return openStatus;
       }},
      {"bkioe_open", [] { return bkioe_open(nullptr); }},
      {"bkioe_close", [] { return bkioe_close(nullptr); }},
      {"bkioesplitpath", [&] {
         return bkioesplitpath(nullptr, text, length, &outputs[0], &lengths[0], &outputs[1], &lengths[1],
                               &outputs[2], &lengths[2], &outputs[3], &lengths[3]);
       }},
      {"bkioesplitpathdestroy", [&] { return bkioesplitpathdestroy(nullptr, nullptr, block, nullptr, nullptr); }},
      {"bkioebuildpath", [&] {
         return bkioebuildpath(nullptr, text, length, text, length, nullptr, 0, &outputs[0], &lengths[0]);
       }},
      {"bkioebuildpathdestroy", [&] { return bkioebuildpathdestroy(nullptr, block); }},
  };
  const qmhost::Census before = host().accounting().census();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ioe_status_name(c.call()), std::string("IOE_E_BADHANDLE"));
    EXPECT_TRUE(host().accounting().census().sameLive(before));
  }
  // The split wrote no part; the build cleared its result as it documents.
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(outputs[i], nullptr);
    EXPECT_EQ(lengths[i], 7);
  }
  EXPECT_EQ(outputs[0], nullptr);
  EXPECT_EQ(lengths[0], 0);
}

// A host that never handed over its kernel: the extension is built without
// the file service, and opens are refused with nothing left behind: no lock
// can be made without the kernel, no system file opened without the service.
TEST_F(EntryHandles, WithoutTheKernelOpensAreRefused) {
  QMKernel* const kernel = Exported_QMHandle;
  ASSERT_NE(kernel, nullptr);
  Exported_QMHandle = nullptr;
  IoeExtension* withoutService = qmioe(host().extensionHost(), 0);
  Exported_QMHandle = kernel;
  ASSERT_NE(withoutService, nullptr);
  EXPECT_EQ(withoutService->fio, nullptr);
  ASSERT_NE(ext()->fio, nullptr);

  qmtest::TempDir dir;
  const std::string name = dir / "never";
  const std::u32string path = qmtest::qm(name);
  IoeOpenParams params{};
  params.access = IOE_ACCESS_OUTPUT;
  params.optionFlags = IOE_OPEN_OSPATH;
  const qmhost::Census before = host().accounting().census();
  struct Case {
    const char* what;
    IoeExtension* extension;
    QMKernel* kernel;
  } cases[] = {{"no kernel for the lock", ext(), nullptr}, {"no file service", withoutService, kernel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exported_QMHandle = c.kernel;
    QMStatus status = 0;
    IoeFile* file =
        c.extension->open(c.extension, qmtest::units(path), int32_t(qmtest::length(path)), &params, 0, 0, nullptr,
                          &status);
    Exported_QMHandle = kernel;
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(ioe_status_name(status), std::string("IOE_E_FAILED"));
    EXPECT_TRUE(host().accounting().census().sameLive(before));
    EXPECT_NE(::access(name.c_str(), F_OK), 0) << "a refused open created the file";
  }
  EXPECT_EQ(withoutService->destroy(withoutService), QM_OK);
}

// Without a host the extension cannot be built.
TEST(ExtensionEntry, NoHostNoExtension) { EXPECT_EQ(qmioe(nullptr, 0), nullptr); }

// Each version number is written where a place for it is given.
TEST(ExtensionEntry, VersionsFillOnlyThePlacesGiven) {
  using Query = QMStatus (*)(IoeExtension*, uint32_t*, uint32_t*, uint32_t*);
  struct Case {
    Query query;
    uint32_t major, minor, patch;
  } cases[] = {{qmioegetreqversion, 3, 1, 1}, {qmioegetversion, 3, 2, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.query(nullptr, nullptr, nullptr, nullptr), QM_OK);
    uint32_t minor = 0;
    EXPECT_EQ(c.query(nullptr, nullptr, &minor, nullptr), QM_OK);
    EXPECT_EQ(minor, c.minor);
    uint32_t major = 0, patch = 0;
    EXPECT_EQ(c.query(nullptr, &major, nullptr, &patch), QM_OK);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(patch, c.patch);
  }
}

}  // namespace
