#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qmioe/status.h"

namespace {

TEST(Status, ValuesAreDistinctFailuresWithNames) {
  std::set<QMStatus> values;
  std::set<std::string> names;
#define QMIOE_CHECK_STATUS(name)                              \
  EXPECT_NE(name & 0x80000000u, 0u) << #name;                 \
  EXPECT_TRUE(values.insert(name).second) << #name " repeats"; \
  EXPECT_STREQ(ioe_status_name(name), #name);                  \
  names.insert(#name);
  QMIOE_STATUS_LIST(QMIOE_CHECK_STATUS)
#undef QMIOE_CHECK_STATUS
  EXPECT_EQ(values.size(), 32u);
  EXPECT_EQ(values.count(0u), 0u);
  EXPECT_EQ(ioe_status_name(0x80BFE802u), nullptr);
}

TEST(Status, PartialIsASuccessThatCarriesData) {
  EXPECT_TRUE(ioe_status_ok(QM_OK));
  EXPECT_TRUE(ioe_status_ok(IOE_E_PARTIAL));
  EXPECT_FALSE(ioe_status_ok(IOE_E_EOF));
}

}  // namespace
