// System error reporting and the journal forwarders.
#include <cstring>
#include <functional>

#include "paths/paths_fixture.h"

namespace qmtest {
namespace {

class ErrorTest : public PathsTest {
 protected:
  std::unique_ptr<qmhost::Journal> journal_ = host().newJournal();
};

TEST_F(ErrorTest, SystemTextGoesToTheJournal) {
  EXPECT_EQ(bkioeerror(ext(), 2, journal_->get()), QM_OK);
  const auto records = journal_->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].call, qmhost::JournalCall::StatusToJnl);
  EXPECT_EQ(records[0].severity, 4u);
  EXPECT_EQ(records[0].status, IOE_E_SYSTEM);
  ASSERT_EQ(records[0].inserts.size(), 1u);
  char expected[256];
  EXPECT_EQ(records[0].insertUtf8(), std::string(strerror_r(2, expected, sizeof expected)));
  EXPECT_EQ(extraBlocks(), 0);
}

TEST_F(ErrorTest, NothingIsJournaled) {
  const uint64_t transcodes = host().faults().count(qmhost::Event::Transcode);
  EXPECT_EQ(bkioeerror(ext(), 2, nullptr), QM_OK);
  EXPECT_EQ(host().faults().count(qmhost::Event::Transcode), transcodes);
  // A decoder that fails.
  host().faults().failNext(qmhost::Event::Transcode);
  EXPECT_EQ(bkioeerror(ext(), 13, journal_->get()), QM_OK);
  EXPECT_EQ(host().faults().fired(qmhost::Event::Transcode), 1u);
  EXPECT_TRUE(journal_->records().empty());
  // The journal's own result is not the caller's.
  host().faults().clearAll();
  journal_->setResult(QM_E_NOMEM);
  EXPECT_EQ(bkioeerror(ext(), 13, journal_->get()), QM_OK);
  EXPECT_EQ(journal_->records().size(), 1u);
}

TEST_F(ErrorTest, ForwardersPassTheirArgumentsAndAnArgumentList) {
  struct Case {
    qmhost::JournalCall call;
    std::function<QMStatus(QMJournal*)> forward;
    std::vector<uint32_t> fixed;
  };
  const Case cases[] = {
      {qmhost::JournalCall::MessageToBuf, [](QMJournal* j) { return qmlMessageToBuf(j, 1, 2, 3, 4, 5, 6u, 7u); },
       {1, 2, 3, 4, 5}},
      {qmhost::JournalCall::MessageToJnl, [](QMJournal* j) { return qmlMessageToJnl(j, 1, 2, 3, 4u, 5u); },
       {1, 2, 3}},
      {qmhost::JournalCall::StatusToBuf, [](QMJournal* j) { return qmlStatusToBuf(j, 1, 2, 3, 4, 5u, 6u); },
       {1, 2, 3, 4}},
      {qmhost::JournalCall::StatusToJnl, [](QMJournal* j) { return qmlStatusToJnl(j, 1, 2, 3u, 4u); }, {1, 2}},
  };
  journal_->setVariadicWords(2);
  journal_->setResult(0x803FC0C9u);
  for (const Case& c : cases) {
    journal_->clear();
    EXPECT_EQ(c.forward(journal_->get()), 0x803FC0C9u);
    const auto records = journal_->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].call, c.call);
    EXPECT_EQ(records[0].fixed, c.fixed);
    const uint32_t next = c.fixed.back() + 1;
    EXPECT_EQ(records[0].variadic, (std::vector<uint32_t>{next, next + 1}));
  }
}

}  // namespace
}  // namespace qmtest
