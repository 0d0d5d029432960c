// The recording journal: each operation's fixed arguments, the system-error
// insert, and the argument-list words a test asks for.
#include <gtest/gtest.h>

#include <cstdarg>

#include "qmhost/host.hpp"

namespace {

using qmhost::JournalCall;

// Forwarders as a library makes them: the further arguments become a va_list.
QMStatus statusToJnl(QMJournal* journal, uint32_t severity, uint32_t status, ...) {
  va_list args;
  // va_start takes the last named parameter; the list then begins with the argument after status.
  va_start(args, status);
  // The result is kept in a variable because va_end has to run in this same function before it
  // returns.
  QMStatus result = journal->StatusToJnl(journal, severity, status, args);
  va_end(args);
  return result;
}

// Five fixed words come before the list, the most of the four forwarders. The parameter given to
// va_start must stay the last named one if the signature changes.
QMStatus messageToBuf(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, ...) {
  va_list args;
  va_start(args, a5);
  QMStatus result = journal->MessageToBuf(journal, a1, a2, a3, a4, a5, args);
  va_end(args);
  return result;
}

// Three fixed words here, so the list starts after a3.
QMStatus messageToJnl(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, ...) {
  va_list args;
  va_start(args, a3);
  QMStatus result = journal->MessageToJnl(journal, a1, a2, a3, args);
  va_end(args);
  return result;
}

// Four fixed words here, one fewer than messageToBuf.
QMStatus statusToBuf(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, ...) {
  va_list args;
  va_start(args, a4);
  QMStatus result = journal->StatusToBuf(journal, a1, a2, a3, a4, args);
  va_end(args);
  return result;
}

// With the status IOE_E_SYSTEM the journal takes the first further argument as a pointer to
// zero-terminated QMChar text. No count of variadic words has been set for this. The character
// 0xE9 lies outside ASCII, so the two views differ: one char32_t in inserts, the two bytes C3 A9
// in insertUtf8().
TEST(Journal, SystemErrorInsertIsRecorded) {
  qmhost::Host host;
  auto journal = host.newJournal();
  const QMChar text[] = {'N', 'o', ' ', 0xE9, 0};
  EXPECT_EQ(statusToJnl(journal->get(), 4, IOE_E_SYSTEM, text), QM_OK);
  auto records = journal->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].call, JournalCall::StatusToJnl);
  EXPECT_EQ(records[0].severity, 4u);
  EXPECT_EQ(records[0].status, IOE_E_SYSTEM);
  ASSERT_EQ(records[0].inserts.size(), 1u);
  EXPECT_EQ(records[0].inserts[0], U"No \u00E9");
  EXPECT_EQ(records[0].insertUtf8(), "No \xC3\xA9");
}

// A va_list does not carry its own length, so the journal must be told how many words to read:
// two, and each call below passes exactly two after its fixed arguments. The values 3 to 11 are
// handed out without repetition among the variadic words, so a word taken from the wrong call or
// position shows up.
TEST(Journal, EveryOperationRecordsItsFixedAndAskedForWords) {
  qmhost::Journal journal;
  journal.setVariadicWords(2);
  // The set result is returned by all four operations, and the calls are recorded even though they
  // report an error.
  journal.setResult(QM_E_NOMEM);
  EXPECT_EQ(statusToJnl(journal.get(), 1, 2, 3u, 4u), QM_E_NOMEM);
  EXPECT_EQ(messageToBuf(journal.get(), 1, 2, 3, 4, 5, 6u, 7u), QM_E_NOMEM);
  EXPECT_EQ(messageToJnl(journal.get(), 1, 2, 3, 8u, 9u), QM_E_NOMEM);
  EXPECT_EQ(statusToBuf(journal.get(), 1, 2, 3, 4, 10u, 11u), QM_E_NOMEM);
  auto records = journal.records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].call, JournalCall::StatusToJnl);
  // For StatusToJnl the fixed words are the severity and the status, the same values that the
  // record also holds as separate fields.
  EXPECT_EQ(records[0].fixed, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(records[0].inserts.empty());  // only IOE_E_SYSTEM has a known insert
  EXPECT_EQ(records[0].variadic, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(records[1].call, JournalCall::MessageToBuf);
  EXPECT_EQ(records[1].fixed, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(records[1].variadic, (std::vector<uint32_t>{6, 7}));
  EXPECT_EQ(records[2].call, JournalCall::MessageToJnl);
  EXPECT_EQ(records[2].variadic, (std::vector<uint32_t>{8, 9}));
  EXPECT_EQ(records[3].call, JournalCall::StatusToBuf);
  EXPECT_EQ(records[3].fixed, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(records[3].variadic, (std::vector<uint32_t>{10, 11}));
  journal.clear();
  EXPECT_TRUE(journal.records().empty());
}

}  // namespace
