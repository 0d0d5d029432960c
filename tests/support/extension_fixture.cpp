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
    QMPool* pool = extension_->pool;
    EXPECT_EQ(extension_->destroy(extension_), QM_OK);
    // The extension's pool lives as long as the extension: whatever the test
    // made in it was given back, and only the extension object goes with it.
    const qmhost::PoolInfo info = host_.accounting().pool(pool);
    EXPECT_EQ(info.destroyCalls, 1u);
    EXPECT_EQ(info.blocksAtDestroy, 1u) << "blocks of the extension's pool were not freed";
    EXPECT_EQ(info.bytesAtDestroy, sizeof(IoeExtension));
  }
  extension_ = nullptr;
  auto census = host_.accounting().census();
  EXPECT_TRUE(census.sameLive(baseline_)) << "left alive: " << qmhost::describe(census);
  EXPECT_EQ(census.doubleDestroys, 0u);
  EXPECT_EQ(census.misuses, 0u);
}

}  // namespace qmtest
