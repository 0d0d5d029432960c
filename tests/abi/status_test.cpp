/*
 * Expands QMIOE_STATUS_LIST with a checking macro, so that each listed status is compared with
 * what the name and description lookups return for it, and then checks which codes count as
 * success.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "qmioe/status.h"

namespace {

TEST(Status, ValuesAreDistinctFailuresWithNames) {
  std::set<QMStatus> values;
  std::set<std::string> names;
#define QMIOE_CHECK_STATUS(name, description)                 \
  EXPECT_NE(name & 0x80000000u, 0u) << #name;                 \
  EXPECT_TRUE(values.insert(name).second) << #name " repeats"; \
  EXPECT_STREQ(ioe_status_name(name), #name);                  \
  EXPECT_STREQ(ioe_status_description(name), description);     \
  EXPECT_GT(std::strlen(description), 10u) << #name;           \
  names.insert(#name);
  QMIOE_STATUS_LIST(QMIOE_CHECK_STATUS)
#undef QMIOE_CHECK_STATUS
  EXPECT_EQ(values.size(), 32u);
  // Zero is QM_OK, which must not appear among the failures.
  EXPECT_EQ(values.count(0u), 0u);
  // A code outside the list gives null from both lookups.
  EXPECT_EQ(ioe_status_name(0x80BFE802u), nullptr);
  EXPECT_EQ(ioe_status_description(0x80BFE802u), nullptr);
  EXPECT_STREQ(ioe_status_description(QM_OK), "success");
}

TEST(Status, PartialIsASuccessThatCarriesData) {
  EXPECT_TRUE(ioe_status_ok(QM_OK));
  EXPECT_TRUE(ioe_status_ok(IOE_E_PARTIAL));
  EXPECT_FALSE(ioe_status_ok(IOE_E_EOF));
}

}  // namespace
