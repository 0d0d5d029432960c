// What the file-system service tests share: the extension loaded by name,
// a temporary folder, a recording journal attached to the extension, and
// the operations called with UTF-8 names.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qmhost/host.hpp"
#include "qmioe/fs.h"
#include "paths/paths_fixture.h"  // statusName, ScopedEnv, ScopedCwd
#include "support/extension_fixture.h"
#include "support/syscall_fault.h"
#include "support/qmtext.h"
#include "support/temp_dir.h"

namespace qmtest {

// The system's text for an error number, as the journal receives it.
inline std::string systemText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// One attribute record as the host sees it.
struct Attribute {
  std::string key;  // the item's key, as UTF-8 of its QMChar
  std::string name;
  IoeAttribute record;
};

class FsTest : public ExtensionTest {
 protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    ASSERT_NE(ext(), nullptr);
    ext()->journal = journal_->get();
  }

  // A path in the temporary folder.
  std::string at(const std::string& name) const { return temp_ / name; }

  QMStatus exist(const std::string& path) {
    const std::u32string name = qm(path);
    return ext()->exist(ext(), units(name), length(name));
  }
  QMStatus makeDirectory(const std::string& path) {
    const std::u32string name = qm(path);
    return ext()->makeDirectory(ext(), units(name), length(name));
  }
  QMStatus remove(const std::string& path, uint32_t flags = 0) {
    const std::u32string name = qm(path);
    return ext()->remove(ext(), units(name), length(name), flags);
  }
  QMStatus rename(const std::string& from, const std::string& to) {
    const std::u32string a = qm(from), b = qm(to);
    return ext()->rename(ext(), units(a), length(a), units(b), length(b));
  }

  // The records of a list with their keys, copied; the list is destroyed
  // afterwards unless keep is set.
  static std::vector<Attribute> attributes(QMList* list) {
    std::vector<Attribute> result;
    for (const qmhost::ListItemView& item : qmhost::listItems(list)) {
      const auto* record = static_cast<const IoeAttribute*>(item.data);
      Attribute attribute;
      attribute.key = utf8(reinterpret_cast<const QMChar*>(item.key.data()),
                           static_cast<uint32_t>(item.key.size() / sizeof(QMChar)));
      attribute.name = utf8(record->name, record->nameLength);
      attribute.record = *record;
      result.push_back(attribute);
    }
    return result;
  }

  // Runs a list operation (make(&status) gives the list), destroys the list
  // and returns the status; a list comes only with status 0.
  template <typename Make>
  static QMStatus listStatus(Make make) {
    QMStatus status = 0xFFFFFFFF;
    QMList* list = make(&status);
    if (list != nullptr) {
      EXPECT_EQ(status, QM_OK);
      list->Destroy(list);
    }
    return status;
  }
  // The records of a list operation that must succeed; the list is destroyed.
  template <typename Make>
  static std::vector<Attribute> listOf(Make make) {
    QMStatus status = 0xFFFFFFFF;
    QMList* list = make(&status);
    EXPECT_EQ(statusName(status), statusName(QM_OK));
    if (list == nullptr) return {};
    std::vector<Attribute> result = attributes(list);
    list->Destroy(list);
    return result;
  }

  // Runs operation while call fails as plan says: the status, one injected
  // failure, and in the journal the error's text when journals, else nothing.
  void expectFault(const char* call, FaultPlan plan, const std::function<QMStatus()>& operation, QMStatus status,
                   bool journals) {
    {
      SyscallFault fault(call, plan);
      EXPECT_EQ(statusName(operation()), statusName(status));
      EXPECT_EQ(fault.injected(), 1u);
    }
    expectJournaled(journals ? plan.error : 0);
  }
  // The journal holds the text of error (nothing for 0); it is cleared.
  void expectJournaled(int error) {
    EXPECT_EQ(journaled(), error != 0 ? std::vector<std::string>{systemText(error)} : std::vector<std::string>{});
  }

  // The journal's IOE_E_SYSTEM texts so far, and clears it.
  std::vector<std::string> journaled() {
    std::vector<std::string> texts;
    for (const qmhost::JournalRecord& record : journal_->records()) {
      EXPECT_EQ(record.call, qmhost::JournalCall::StatusToJnl);
      EXPECT_EQ(record.severity, 4u);
      EXPECT_EQ(record.status, IOE_E_SYSTEM);
      texts.push_back(record.insertUtf8());
    }
    journal_->clear();
    return texts;
  }

  std::unique_ptr<qmhost::Journal> journal_ = host().newJournal();
  TempDir temp_;
};

inline bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline void makeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path; }
inline void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

}  // namespace qmtest
