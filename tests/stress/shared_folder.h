// The stress's shared folder, which every thread opens with every lock
// mode; what its checks find goes to a list of failures.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#if defined(QMIOE_HELGRIND)
#include <valgrind/valgrind.h>
#endif

#include "stress/file_calls.h"
#include "support/qmtext.h"
#include "support/temp_dir.h"

namespace qmstress {

// The shared folder: a board that writers replace whole under an exclusive
// lock and readers read under a shared one, and a log that writers append
// one record to under an exclusive lock.
class SharedFolder {
 public:
  explicit SharedFolder(std::string folder) : board_(folder + "/board"), log_(folder + "/log") {
    qmtest::writeFile(board_, boardText("start"));
    qmtest::writeFile(log_, "");
  }

  // One open of the shared folder's files, of a kind and lock mode chosen
  // by random; `tag` names the thread and its round.
  void visit(IoeExtension* ext, std::mt19937& random, const std::string& tag) {
    static constexpr uint32_t kExclusiveModes[] = {IOE_LOCK_DEFAULT, IOE_LOCK_EXCLUSIVE, IOE_LOCK_WAIT};
    static constexpr uint32_t kReadModes[] = {IOE_LOCK_DEFAULT, IOE_LOCK_SHARED, IOE_LOCK_EXCLUSIVE, IOE_LOCK_WAIT,
                                              IOE_LOCK_NONE};
    OpenOptions options = textOptions();
    options.buffered = random() % 2;
    switch (random() % 3) {
      case 0:
        options.lockMode = lockMode(kExclusiveModes, random);
        writeBoard(ext, options, tag);
        break;
      case 1:
        options.access = IOE_ACCESS_INPUT;
        options.lockMode = lockMode(kReadModes, random);
        readBoard(ext, options);
        break;
      default:
        options.access = IOE_ACCESS_APPEND;
        options.lockMode = lockMode(kExclusiveModes, random);
        append(ext, options, tag);
        break;
    }
  }

  // What must hold once every thread is done: the log holds each record
  // appended, once, and nothing else; the board is whole.
  void finish(std::vector<std::string>& failures) {
    std::vector<std::string> logged;
    std::string line;
    for (char c : qmtest::readFile(log_)) {
      if (c != '\n') {
        line += c;
        continue;
      }
      logged.push_back(line);
      line.clear();
    }
    if (!line.empty()) logged.push_back(line + " (no line end)");
    std::sort(logged.begin(), logged.end());
    std::sort(appended_.begin(), appended_.end());
    if (logged != appended_)
      failures.push_back("the shared log holds " + std::to_string(logged.size()) + " records, " +
                         std::to_string(appended_.size()) + " were appended");
    const std::string board = qmtest::readFile(board_);
    const size_t end = board.find('\n');
    if (end == std::string::npos || board != boardText(board.substr(0, end)))
      failures.push_back("the shared board is not whole: " + board);
    for (const std::string& failure : failures_) failures.push_back(failure);
  }

  // One of the modes, by random.  Valgrind (3.19) runs one thread at a time
  // and lets another run only while a call it knows may block is waiting;
  // it does not count a waiting lock of an open file description among
  // them, so one thread waiting for a lock that another holds stops both.
  // Under valgrind a waiting open is therefore asked for without the wait.
  template <size_t count>
  static uint32_t lockMode(const uint32_t (&modes)[count], std::mt19937& random) {
    const uint32_t mode = modes[random() % count];
#if defined(QMIOE_HELGRIND)
    if (mode == IOE_LOCK_WAIT && RUNNING_ON_VALGRIND) return IOE_LOCK_DEFAULT;
#endif
    return mode;
  }

  uint64_t opens() const { return opens_; }
  uint64_t refused() const { return refused_; }

 private:
  // The board's records as one writer writes them: a first one that names
  // the writer and records that repeat it; and the bytes they make.
  static std::vector<std::string> boardRecords(const std::string& writer) {
    std::vector<std::string> records = {writer};
    for (int i = 0; i < 6; ++i) records.push_back("record " + std::to_string(i) + " of " + writer);
    return records;
  }
  static std::string boardText(const std::string& writer) {
    std::string text;
    for (const std::string& record : boardRecords(writer)) text += record + "\n";
    return text;
  }

  void fail(const std::string& what) {
    std::lock_guard guard(mutex_);
    if (failures_.size() < 16) failures_.push_back(what);
  }

  // Opens a shared file; counts the open and a refusal.  A lock that does
  // not wait may be refused as in use; one that waits is always granted.
  IoeFile* open(IoeExtension* ext, const std::string& path, const OpenOptions& options) {
    QMStatus status = 0xFFFFFFFFu;
    IoeFile* file = openFile(ext, path, options, &status);
    ++opens_;
    if (status == IOE_E_INUSE && options.lockMode != IOE_LOCK_WAIT && options.lockMode != IOE_LOCK_NONE) {
      ++refused_;
    } else if (status != QM_OK || file == nullptr) {
      fail("a shared open with lock mode " + std::to_string(options.lockMode) + " gave " + statusName(status));
    }
    return file;
  }

  // A holder of a lock on one file, counted while it holds it: a writer
  // holds an exclusive lock, a reader a shared one.
  struct Holders {
    std::atomic<int> writers = 0, readers = 0;
  };
  // Counts the holder in and checks that the lock it was granted is
  // honoured; counts it out when it goes.  Counted in after the open and
  // out before the close, so while it counts, the lock is held.
  class Holding {
   public:
    Holding(SharedFolder& shared, Holders& holders, bool exclusive, const char* what)
        : holders_(holders), exclusive_(exclusive) {
      bool excluded = false;
      if (exclusive)
        excluded = holders.writers.fetch_add(1) > 0 || holders.readers.load() > 0;
      else
        excluded = (holders.readers.fetch_add(1), holders.writers.load() > 0);
      if (excluded) shared.fail(std::string(what) + ": a lock was granted while another holder's excludes it");
    }
    ~Holding() { (exclusive_ ? holders_.writers : holders_.readers).fetch_sub(1); }

   private:
    Holders& holders_;
    bool exclusive_;
  };

  void closeShared(IoeFile* file, const char* what) {
    const QMStatus status = file->close(file);
    if (status != QM_OK) fail(std::string(what) + ": the close gave " + statusName(status));
  }

  void writeBoard(IoeExtension* ext, const OpenOptions& options, const std::string& tag) {
    IoeFile* file = open(ext, board_, options);
    if (file == nullptr) return;
    {
      Holding holding(*this, board_holders_, true, "board writer");
      for (const std::string& record : boardRecords(tag)) {
        const std::u32string text = qm(record);
        const std::string bytes = qmBytes(text);
        const QMStatus status = file->write(file, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, nullptr);
        if (status != QM_OK) fail("a board record gave " + statusName(status));
      }
    }
    closeShared(file, "board writer");
  }

  void readBoard(IoeExtension* ext, const OpenOptions& options) {
    IoeFile* file = open(ext, board_, options);
    if (file == nullptr) return;
    std::vector<std::string> records;
    QMStatus status = QM_OK;
    if (options.lockMode == IOE_LOCK_NONE) {
      // Without a lock a writer may be replacing the board meanwhile: any
      // part of it may be read, and the read ends as every read does.
      status = readRecords(file, records);
    } else {
      Holding holding(*this, board_holders_, options.lockMode == IOE_LOCK_EXCLUSIVE, "board reader");
      status = readRecords(file, records);
      std::vector<std::string> text;
      for (const std::string& record : records) {
        std::u32string units32(record.size() / 4, U'\0');
        std::memcpy(units32.data(), record.data(), units32.size() * 4);
        text.push_back(qmtest::utf8(units32));
      }
      if (text.empty() || text != boardRecords(text.front()))
        fail("a locked reader read a board that is not whole (" + std::to_string(text.size()) + " records)");
    }
    if (status != IOE_E_EOF) fail("a board read ended with " + statusName(status));
    closeShared(file, "board reader");
  }

  void append(IoeExtension* ext, const OpenOptions& options, const std::string& tag) {
    IoeFile* file = open(ext, log_, options);
    if (file == nullptr) return;
    QMStatus status = QM_OK;
    {
      Holding holding(*this, log_holders_, true, "log writer");
      const std::string bytes = qmBytes(qm(tag));
      status = file->write(file, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, nullptr);
      if (status != QM_OK) fail("a log record gave " + statusName(status));
    }
    const QMStatus closed = file->close(file);
    if (closed != QM_OK) fail("log writer: the close gave " + statusName(closed));
    if (status == QM_OK && closed == QM_OK) {
      std::lock_guard guard(mutex_);
      appended_.push_back(tag);
    }
  }

  std::string board_, log_;
  Holders board_holders_, log_holders_;
  std::atomic<uint64_t> opens_ = 0, refused_ = 0;
  std::mutex mutex_;  // guards what follows
  std::vector<std::string> appended_;
  std::vector<std::string> failures_;
};

}  // namespace qmstress
