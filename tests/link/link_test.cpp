// qmlink answers the machine's host name; qmwarden is loaded and released.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qmhost/host.hpp"
#include "qmioe/host.h"

namespace {

std::string hostName() {
  // The array is zeroed and gethostname gets one byte less than its size, so the text ends in a
  // NUL even when the name is cut.
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

std::string asBytes(const QMChar* text, uint32_t length) {
  std::string bytes;
  for (uint32_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(text[i]));
  return bytes;
}

class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    link_ = reinterpret_cast<QMLink*>(host_.loadExtension("qmlink"));
    ASSERT_NE(link_, nullptr) << host_.lastLoadError();
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when link_ is still null. The release
    // comes before host_, a member, is destroyed.
    if (link_ != nullptr) link_->Release(link_);
  }
  qmhost::Host host_;
  QMLink* link_ = nullptr;
};

TEST_F(LinkTest, KindTwoIsTheHostNameCutToTheCapacity) {
  const std::string expected = hostName();
  ASSERT_FALSE(expected.empty());
  for (uint32_t capacity : {64u, 30u, 3u, 1u, 0u}) {
    SCOPED_TRACE(capacity);
    // One element beyond the capacity holds a marker, so that even capacity 0 has an element to
    // check.
    std::vector<QMChar> buffer(capacity + 1, 0xFFFFu);
    // Capacity on the way in, characters written on the way out.
    uint32_t length = capacity;
    ASSERT_EQ(link_->QueryName(link_, buffer.data(), &length, QMLINK_NAME_HOST), 0u);
    const std::string cut = expected.substr(0, capacity);
    EXPECT_EQ(length, cut.size());
    EXPECT_EQ(asBytes(buffer.data(), length), cut);
    // The marker must survive right behind the name, so no terminator is written either: a
    // five-character name at capacity 3 gives length 3 and leaves buffer[3] alone.
    EXPECT_EQ(buffer[length], 0xFFFFu) << "wrote past the name";
  }
}

TEST_F(LinkTest, OtherKindsAreRefused) {
  for (uint32_t kind : {0u, 1u, 3u, 0xFFFFFFFFu}) {
    QMChar buffer[30];
    uint32_t length = 30;
    EXPECT_NE(link_->QueryName(link_, buffer, &length, kind), 0u) << kind;
  }
}

TEST(Warden, IsLoadedAndReleasedOnce) {
  qmhost::Host host;
  QMExtensionObject* first = host.loadExtension("qmwarden");
  QMExtensionObject* second = host.loadExtension("qmwarden");
  ASSERT_NE(first, nullptr) << host.lastLoadError();
  ASSERT_NE(second, nullptr);
  // Both loads count, and each needs its own Release before the census returns to 0.
  EXPECT_EQ(host.accounting().census().extensions, 2);
  EXPECT_EQ(first->Release(first), 0u);
  EXPECT_EQ(second->Release(second), 0u);
  EXPECT_EQ(host.accounting().releases("qmwarden"), 2u);
  EXPECT_EQ(host.accounting().census().extensions, 0);
}

}  // namespace
