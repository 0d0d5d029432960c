#include "support/extension_fixture.h"

namespace qmtest {

IoeExtension* loadQmioe(qmhost::Host& host, uint32_t flags) {
  return reinterpret_cast<IoeExtension*>(host.loadExtension("qmioe", flags));
}

void ExtensionTest::SetUp() {
  baseline_ = host_.accounting().census();
  extension_ = loadQmioe(host_);
  ASSERT_NE(extension_, nullptr) << host_.lastLoadError();
}

void ExtensionTest::TearDown() {
  if (extension_ != nullptr) {
    EXPECT_EQ(extension_->destroy(extension_), QM_OK);
  }
  extension_ = nullptr;
  auto census = host_.accounting().census();
  EXPECT_TRUE(census.sameLive(baseline_)) << "left alive: " << qmhost::describe(census);
  EXPECT_EQ(census.doubleDestroys, 0u);
  EXPECT_EQ(census.misuses, 0u);
}

}  // namespace qmtest
