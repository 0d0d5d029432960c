// The reference host with qmfio loaded by name, a temporary folder, and the
// calls the library makes: OpenFile with a request block, CloseFile.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "qmhost/host.hpp"
#include "qmioe/host.h"
#include "support/open_descriptors.h"
#include "support/temp_dir.h"

namespace fiotest {

using qmtest::openDescriptors;

// A journal that keeps every StatusToJnl with its one text insert.
class TextJournal {
 public:
  struct Entry {
    uint32_t severity;
    QMStatus status;
    std::u32string text;
  };

  TextJournal() { abi_.StatusToJnl = &statusToJnl; }
  QMJournal* get() { return &abi_; }
  std::vector<Entry> entries() const {
    std::lock_guard guard(mutex_);
    return entries_;
  }

 private:
  static QMStatus statusToJnl(QMJournal* journal, uint32_t severity, uint32_t status, va_list inserts) {
    auto* self = reinterpret_cast<TextJournal*>(journal);
    const auto* text = va_arg(inserts, const QMChar*);
    std::u32string copy;
    for (size_t i = 0; text != nullptr && text[i] != 0; ++i) copy.push_back(static_cast<char32_t>(text[i]));
    std::lock_guard guard(self->mutex_);
    self->entries_.push_back({severity, status, copy});
    return 0;
  }

  QMJournal abi_{};  // first: the journal's address is the object's
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Bytes of the default operating-system encoding (ISO-8859-1) as QMChar.
inline std::u32string qmText(const std::string& bytes) {
  std::u32string text;
  for (unsigned char byte : bytes) text.push_back(byte);
  return text;
}

// The system text of an error as the journal receives it.
inline std::u32string systemText(int error) { return qmText(std::strerror(error)); }


struct Opened {
  QMFioFile* file = nullptr;
  QMStatus status = 0xFFFFFFFFu;
};

class FioTest : public testing::Test {
 protected:
  void SetUp() override {
    fio_ = reinterpret_cast<QMFio*>(host_.loadExtension("qmfio"));
    ASSERT_NE(fio_, nullptr) << host_.lastLoadError();
  }
  void TearDown() override {
    if (fio_ != nullptr) fio_->Release(fio_);
  }

  std::string path(const std::string& name) const { return temp_ / name; }

  // OpenFile as the library calls it: a request block of path, length, mode
  // and flags, the constant 1, the lock request, a journal, a status word.
  Opened open(const std::u32string& name, int flags, uint32_t lock, QMJournal* journal = nullptr,
              uint32_t mode = 0777) {
    QMFioOpenRequest request{};
    request.path = reinterpret_cast<const QMChar*>(name.data());
    request.pathLength = static_cast<uint32_t>(name.size());
    request.mode = mode;
    request.flags = static_cast<uint32_t>(flags);
    Opened opened;
    opened.file = fio_->OpenFile(fio_, &request, 1, lock, journal, &opened.status);
    return opened;
  }
  Opened open(const std::string& bytes, int flags, uint32_t lock, QMJournal* journal = nullptr) {
    return open(qmText(bytes), flags, lock, journal);
  }

  static void close(QMFioFile* file, QMJournal* journal = nullptr) {
    const QMFioCloseRequest request{};
    file->methods->CloseFile(file, &request, journal);
  }

  static int fd(const QMFioFile* file) { return file->descriptor->fd; }

  qmhost::Host host_;
  QMFio* fio_ = nullptr;
  qmtest::TempDir temp_;
};

}  // namespace fiotest
