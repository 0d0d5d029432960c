// What the directory tests share: the extension loaded by name, a temporary
// folder, handles opened through the extension's slot, and listings read
// back as plain records.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "paths/paths_fixture.h"  // statusName, ScopedEnv
#include "qmhost/host.hpp"
#include "qmioe/dir.h"
#include "support/extension_fixture.h"
#include "support/qmtext.h"
#include "support/temp_dir.h"

namespace qmtest {

// One record of a listing, copied out of the host's list.
struct Listed {
  std::string name;
  int64_t size = 0;
  double modTime = 0;
  double auxTime = 0;
  uint32_t isDir = 0;
  // Only the pointers are copied here and in pool: the record owns neither object, so they are
  // good no longer than what the host's list refers to.
  QMList* info = nullptr;
  QMPool* pool = nullptr;
};

// Keeps the list's own order. A null list gives the same empty vector as an empty list, so a test
// that cares about the difference must check the pointer itself.
inline std::vector<Listed> listed(QMList* list) {
  std::vector<Listed> out;
  if (list == nullptr) return out;
  for (const qmhost::ListItemView& item : qmhost::listItems(list)) {
    const auto* entry = static_cast<const IoeDirEntry*>(item.data);
    out.push_back({utf8(entry->name, entry->nameLength), entry->size, entry->modTime, entry->auxTime, entry->isDir,
                   entry->info, entry->pool});
  }
  return out;
}

// Skips the first records by position and only then sorts: with from = 1, the records x, b, a give
// a, b. Sorting lets tests compare whole vectors, since a directory promises no order.
inline std::vector<std::string> names(const std::vector<Listed>& records, size_t from = 0) {
  std::vector<std::string> out;
  for (size_t i = from; i < records.size(); ++i) out.push_back(records[i].name);
  std::sort(out.begin(), out.end());
  return out;
}

// A name with a number, as "t3".
inline std::string numbered(const char* prefix, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%d", prefix, n);
  return text;
}

// A failed ASSERT returns from this helper only; the calling test carries on.
inline void makeDirectory(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

class DirTest : public ExtensionTest {
 protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    ASSERT_NE(ext(), nullptr);
    ext()->journal = journal_->get();
    // Taken last, so that blocks already alive after the base setup count as before the test.
    baseline_ = host().accounting().census();
  }
  void TearDown() override {
    // The extension holds a bare pointer to a journal the fixture owns, so it is cleared while
    // ext() can still be reached.
    ext()->journal = nullptr;
    ExtensionTest::TearDown();
  }

  std::string path(const std::string& name) const { return dir_ / name; }

  IoeDirHandle* open(const std::string& where, uint32_t flags, QMStatus* status, const char* name = nullptr) {
    const std::u32string text = qm(where);
    return ext()->directoryOpen(ext(), units(text), static_cast<int32_t>(text.size()), flags, 0, 0, name, status);
  }
  IoeDirHandle* openOk(const std::string& where, uint32_t flags = 0) {
    // Not a success value, so an open that never writes its status fails the check below.
    QMStatus status = 0xFFFFFFFFu;
    IoeDirHandle* handle = open(where, flags, &status);
    // ASSERT cannot be used in a function that returns a value, so a failed open still returns
    // null; callers check the handle before using it.
    EXPECT_EQ(statusName(status), statusName(QM_OK)) << where;
    EXPECT_NE(handle, nullptr);
    return handle;
  }

  // Reads names until the first non-zero status, which goes to *last.
  std::vector<std::string> readAll(IoeDirHandle* handle, QMStatus* last = nullptr) {
    std::vector<std::string> out;
    QMChar buffer[1024];
    for (;;) {
      // In and out: the capacity goes in, the name's length comes out. Without the reset, a read
      // of "a" would leave a capacity of 1 for the next name.
      int32_t length = 1024;
      const QMStatus status = handle->readdir(handle, buffer, &length);
      if (status != QM_OK) {
        // The end and a failure both stop the loop; only this status tells them apart.
        if (last != nullptr) *last = status;
        break;
      }
      out.push_back(utf8(buffer, static_cast<uint32_t>(length)));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  QMList* directoryList(const std::string& where, uint32_t kind, uint32_t mode, int64_t* count, QMStatus* status) {
    const std::u32string text = qm(where);
    return ext()->directoryList(ext(), units(text), length(text), kind, mode, count, status);
  }

  QMStatus copy(const std::string& from, const std::string& to) {
    const std::u32string source = qm(from), target = qm(to);
    return ext()->copy(ext(), units(source), length(source), units(target), length(target));
  }

  // Blocks alive now beyond those at the start of the test.
  int64_t extraBlocks() const {
    // Both counts are made signed before subtracting, so 5 blocks now against 7 at the start give
    // -2 rather than wrapping.
    return static_cast<int64_t>(const_cast<DirTest*>(this)->host().accounting().census().blocks) -
           static_cast<int64_t>(baseline_.blocks);
  }
  // Meaningful only once the test has closed its handles, as an open one still holds its pool.
  void expectBaseline() {
    const qmhost::Census now = host().accounting().census();
    EXPECT_TRUE(now.sameLive(baseline_)) << "before: " << qmhost::describe(baseline_)
                                         << "\nafter: " << qmhost::describe(now);
    EXPECT_EQ(now.doubleDestroys, baseline_.doubleDestroys);
    EXPECT_EQ(now.misuses, baseline_.misuses);
  }
  // The system texts journaled since the start of the test.
  size_t journaled() const { return journal_->records().size(); }

  std::unique_ptr<qmhost::Journal> journal_ = std::make_unique<qmhost::Journal>();
  TempDir dir_;
  qmhost::Census baseline_;
};

}  // namespace qmtest
