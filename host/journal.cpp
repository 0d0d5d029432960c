// A journal that records every call: the operation, its fixed arguments,
// for StatusToJnl the severity, the status and (for IOE_E_SYSTEM) the text
// insert, and as many further 32-bit words as a test asked for.
#include <cstdarg>
#include <mutex>
#include <utility>

#include "qmhost/guarded.hpp"
#include "state.h"

namespace qmhost {
namespace detail {

// Journal fills a table of four callbacks and get hands it out. Each callback packs its fixed
// arguments into a list and passes the rest to record, which turns the handle back into its
// JournalObject and appends one entry. That cast relies on abi and the object sharing an address,
// so abi must stay the first member. The mutex covers the records, the word count and the result,
// so calls from several threads are stored one at a time.
struct JournalObject {
  QMJournal abi;
  mutable std::mutex mutex;
  std::vector<JournalRecord> records;
  uint32_t variadicWords = 0;
  QMStatus result = QM_OK;
};

namespace {

constexpr size_t kLongestInsert = 65536;  // QMChar units read before giving up on a NUL

JournalObject& journalOf(QMJournal* journal) { return *reinterpret_cast<JournalObject*>(journal); }

// The record of one call, added under the journal's lock.
QMStatus recordLocked(JournalObject& journal, JournalCall call, std::initializer_list<uint32_t> fixed, va_list args) {
  JournalRecord entry;
  entry.call = call;
  entry.fixed = fixed;
  if (call == JournalCall::StatusToJnl) {
    entry.severity = entry.fixed[0];
    entry.status = entry.fixed[1];
    if (entry.status == IOE_E_SYSTEM) {
      va_list inserts;
      va_copy(inserts, args);
      const QMChar* text = va_arg(inserts, const QMChar*);
      va_end(inserts);
      std::u32string insert;
      for (size_t i = 0; text != nullptr && i < kLongestInsert && text[i] != 0; ++i)
        insert.push_back(static_cast<char32_t>(text[i]));
      entry.inserts.push_back(std::move(insert));
    }
  }
  entry.variadic.reserve(journal.variadicWords);  // no allocation between va_copy and va_end
  va_list words;
  va_copy(words, args);
  for (uint32_t i = 0; i < journal.variadicWords; ++i) entry.variadic.push_back(va_arg(words, uint32_t));
  va_end(words);
  journal.records.push_back(std::move(entry));
  return journal.result;
}

// A call that finds no memory for its record is not recorded and gives QM_E_NOMEM.
QMStatus record(QMJournal* handle, JournalCall call, std::initializer_list<uint32_t> fixed, va_list args) {
  JournalObject& journal = journalOf(handle);
  std::lock_guard guard(journal.mutex);
  return guarded(QM_E_NOMEM, [&] { return recordLocked(journal, call, fixed, args); });
}

QMStatus messageToBuf(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                      va_list args) {
  return record(journal, JournalCall::MessageToBuf, {a1, a2, a3, a4, a5}, args);
}

QMStatus messageToJnl(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, va_list args) {
  return record(journal, JournalCall::MessageToJnl, {a1, a2, a3}, args);
}

QMStatus statusToBuf(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, va_list args) {
  return record(journal, JournalCall::StatusToBuf, {a1, a2, a3, a4}, args);
}

QMStatus statusToJnl(QMJournal* journal, uint32_t severity, uint32_t status, va_list args) {
  return record(journal, JournalCall::StatusToJnl, {severity, status}, args);
}

}  // namespace
}  // namespace detail

Journal::Journal() : object_(std::make_unique<detail::JournalObject>()) {
  object_->abi.MessageToBuf = detail::messageToBuf;
  object_->abi.MessageToJnl = detail::messageToJnl;
  object_->abi.StatusToBuf = detail::statusToBuf;
  object_->abi.StatusToJnl = detail::statusToJnl;
}

Journal::~Journal() = default;

QMJournal* Journal::get() { return &object_->abi; }

std::vector<JournalRecord> Journal::records() const {
  std::lock_guard guard(object_->mutex);
  // The copy is made before guard unlocks, so the caller can walk it while calls go on.
  return object_->records;
}

std::vector<JournalRecord> Journal::take() {
  std::lock_guard guard(object_->mutex);
  return std::exchange(object_->records, {});
}

void Journal::clear() {
  std::lock_guard guard(object_->mutex);
  // Only the records go; the word count and the result stay as set.
  object_->records.clear();
}

void Journal::setVariadicWords(uint32_t count) {
  std::lock_guard guard(object_->mutex);
  object_->variadicWords = count;
}

void Journal::setResult(QMStatus status) {
  std::lock_guard guard(object_->mutex);
  object_->result = status;
}

std::string JournalRecord::insertUtf8(size_t index) const {
  return index < inserts.size() ? toUtf8(inserts[index]) : std::string();
}

}  // namespace qmhost
