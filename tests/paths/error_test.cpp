// System error reporting and the journal forwarders.
#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>

#include "paths/paths_fixture.h"

// The library's strerror_r reaches this stand-in first: two error numbers
// of the test's own have a text of 1500 bytes and an empty text; every
// other number goes on to the C library.
constexpr int kLongTextError = 0x7FFF0001;
constexpr int kNoTextError = 0x7FFF0002;

// This is the GNU form, which returns the text and need not put it in the buffer, so callers have
// to use the returned pointer.
extern "C" char* strerror_r(int errorNumber, char* buffer, size_t size) noexcept {
  // The single "y" at the end would show up if the tail of the text were kept.
  static const std::string longText = std::string(1499, 'x') + "y";
  static char empty[] = "";
  if (errorNumber == kLongTextError) return const_cast<char*>(longText.c_str());
  if (errorNumber == kNoTextError) return empty;
  using Real = char* (*)(int, char*, size_t);
  // RTLD_NEXT finds the definition after this one in the search order; a plain call by name would
  // come back here and recurse.
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "strerror_r"));
  return real(errorNumber, buffer, size);
}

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
  // Number 2 is not one of the test's own, so this call passes through to the C library and gives
  // its text.
  EXPECT_EQ(records[0].insertUtf8(), std::string(strerror_r(2, expected, sizeof expected)));
  EXPECT_EQ(extraBlocks(), 0);
}

TEST_F(ErrorTest, LongTextIsCutToItsAreaAndTerminated) {
  EXPECT_EQ(bkioeerror(ext(), kLongTextError, journal_->get()), QM_OK);
  const auto records = journal_->records();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].inserts.size(), 1u);
  // Of the 1500 bytes the first 999 arrive; the other 500 "x" and the "y" are dropped.
  EXPECT_EQ(records[0].insertUtf8(), std::string(999, 'x'));
}

TEST_F(ErrorTest, NothingIsJournaled) {
  // An unchanged count after a call shows that it returned before converting any text, not merely
  // that no record was made.
  const uint64_t transcodes = host().faults().count(qmhost::Event::Transcode);
  EXPECT_EQ(bkioeerror(ext(), 2, nullptr), QM_OK);
  // No extension to convert the text with.
  EXPECT_EQ(bkioeerror(nullptr, 2, journal_->get()), QM_OK);
  EXPECT_EQ(host().faults().count(qmhost::Event::Transcode), transcodes);
  // An error number without text.
  EXPECT_EQ(bkioeerror(ext(), kNoTextError, journal_->get()), QM_OK);
  EXPECT_EQ(host().faults().count(qmhost::Event::Transcode), transcodes);
  // A decoder that fails.
  host().faults().failNext(qmhost::Event::Transcode);
  EXPECT_EQ(bkioeerror(ext(), 13, journal_->get()), QM_OK);
  // The fault fired, so the conversion was reached this time; its failure leaves no record, yet
  // the status is still QM_OK.
  EXPECT_EQ(host().faults().fired(qmhost::Event::Transcode), 1u);
  EXPECT_TRUE(journal_->records().empty());
  // The journal's own result is not the caller's.
  host().faults().clearAll();
  journal_->setResult(QM_E_NOMEM);
  EXPECT_EQ(bkioeerror(ext(), 13, journal_->get()), QM_OK);
  // The one record shows that the journal was called and its QM_E_NOMEM was dropped.
  EXPECT_EQ(journal_->records().size(), 1u);
}

TEST_F(ErrorTest, ForwardersPassTheirArgumentsAndAnArgumentList) {
  // The arguments in "fixed" are the named ones; the last two of each call travel in the argument
  // list.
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
  // The journal is to read two words from the list, as many as each call below passes.
  journal_->setVariadicWords(2);
  journal_->setResult(0x803FC0C9u);
  for (const Case& c : cases) {
    // Without this the records of earlier cases would add up and the size check would fail.
    journal_->clear();
    // Unlike bkioeerror, a forwarder hands the journal's result back unchanged.
    EXPECT_EQ(c.forward(journal_->get()), 0x803FC0C9u);
    const auto records = journal_->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].call, c.call);
    EXPECT_EQ(records[0].fixed, c.fixed);
    // Each call's arguments count up from 1, so the list starts one past the last fixed value:
    // after 1 to 5 come 6 and 7. A shifted or lost argument breaks the sequence.
    const uint32_t next = c.fixed.back() + 1;
    EXPECT_EQ(records[0].variadic, (std::vector<uint32_t>{next, next + 1}));
  }
}

}  // namespace
}  // namespace qmtest
