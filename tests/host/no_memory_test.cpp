// Every C entry point of the reference host and of its sibling extensions,
// called where no memory is left (a real address-space limit, not an
// injected fault), gives the failure value its word promises instead of
// letting an exception out through its caller, which is built without them.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qmhost/host.hpp"
#include "qmhost/qmhost.h"
#include "qmioe/paths.h"
#include "support/address_limit.h"
#include "support/temp_dir.h"

namespace {

constexpr QMStatus kLinkNoMemory = 0x80FFE001u;  // qmlink's own status for it
constexpr uint32_t kIso885915 = 21;

TEST(NoMemory, EveryEntryPointGivesItsFailureValue) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory leaves no address-space limit to set";
#else
  qmhost::Host host;
  QMKernel* kernel = host.kernel();
  QMExtensionHost* extensionHost = host.extensionHost();
  QMNls* nls = host.nls();
  QMPool* pool = extensionHost->CreatePool(extensionHost, nullptr, 0, "pool");
  QMList* list = kernel->CreateList(kernel, nullptr, 0, "list");
  qmhost::Journal journal;
  auto* fio = reinterpret_cast<QMFio*>(host.loadExtension("qmfio"));
  auto* link = reinterpret_cast<QMLink*>(host.loadExtension("qmlink"));
  ASSERT_NE(pool, nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(fio, nullptr) << host.lastLoadError();
  ASSERT_NE(link, nullptr) << host.lastLoadError();

  // Names and texts too long to live inside a string object: keeping them
  // takes memory of their own.
  const std::string probe = "qmhostprobe";
  const std::vector<QMChar> probeName(probe.begin(), probe.end());
  qmtest::TempDir temp;
  const std::string file = temp / "a file whose name needs memory of its own";
  std::fclose(std::fopen(file.c_str(), "w"));
  const std::vector<QMChar> filePath(file.begin(), file.end());
  const QMFioOpenRequest request{filePath.data(), static_cast<uint32_t>(filePath.size()), 0, O_RDONLY, {}};
  const QMChar insert[] = {'a', ' ', 'l', 'o', 'n', 'g', ' ', 's', 'y', 's', 't', 'e', 'm', ' ',
                           't', 'e', 'x', 't', ' ', 'i', 'n', 's', 'e', 'r', 't', 0};
  const char key[] = "a key longer than a string object holds";
  char name[64];
  int made = 0;
  // Each object gets a name the host has not seen, which it must keep.
  auto fresh = [&] {
    std::snprintf(name, sizeof name, "an object of a name not seen before, number %d", ++made);
    return name;
  };

  // A host of the C interface whose last load failed: the reason is a
  // text it must copy out.
  QMHost* booted = qmhost_boot(nullptr, nullptr);
  ASSERT_NE(booted, nullptr);
  ASSERT_EQ(qmhost_load(booted, "a-name-no-extension-has", 0), nullptr);

  struct Row {
    const char* entry;
    std::function<bool()> fails;  // true when the call gave its failure value
  };
  const Row rows[] = {
      {"CreatePool", [&] { return extensionHost->CreatePool(extensionHost, nullptr, 0, fresh()) == nullptr; }},
      {"CreateLock", [&] { return kernel->CreateLock(kernel, nullptr, 0, fresh()) == nullptr; }},
      {"CreateList", [&] { return kernel->CreateList(kernel, nullptr, 0, fresh()) == nullptr; }},
      {"AddItem",
       [&] {
         QMListItem* const untouched = reinterpret_cast<QMListItem*>(&made);
         QMListItem* item = untouched;
         const uint32_t added = list->AddItem(list, 0, 0, &made, &item, key, sizeof key, 0);
         return added == 0 && item == untouched;
       }},
      {"Alloc", [&] { return pool->Alloc(pool, 64, 0) == nullptr; }},
      // A pair iconv converts: its converter takes memory of its own (the
      // record does not, while its slab has room).
      {"CreateTranscoder", [&] { return nls->CreateTranscoder(nls, kIso885915, QM_ENC_QMCHAR, 0, 0) == nullptr; }},
      {"LoadExtension",
       [&] {
         return kernel->LoadExtension(kernel, probeName.data(), static_cast<uint32_t>(probeName.size()), 0) ==
                nullptr;
       }},
      {"qmhost_boot",
       [&] {
         QMStatus status = QM_OK;
         QMHost* another = qmhost_boot(nullptr, &status);
         qmhost_shutdown(another);
         return another == nullptr && status == QM_E_NOMEM;
       }},
      {"qmhost_load_error", [&] { return *qmhost_load_error(booted) == 0; }},
      {"journal StatusToJnl", [&] { return qmlStatusToJnl(journal.get(), 4, IOE_E_SYSTEM, insert) == QM_E_NOMEM; }},
      {"qmfio OpenFile",
       [&] {
         QMStatus status = 0;
         const QMFioFile* opened = fio->OpenFile(fio, &request, 1, QMFIO_LOCK_NONE, journal.get(), &status);
         return opened == nullptr && status == QMFIO_E_NOMEM;
       }},
      {"qmlink QueryName",
       [&] {
         QMChar text[64];
         uint32_t length = 64;
         return link->QueryName(link, text, &length, QMLINK_NAME_HOST) == kLinkNoMemory;
       }},
  };
  for (const Row& row : rows) {
    const int code = qmtest::exitCodeUnderAddressLimit(16 << 20, [&] {
      if (row.fails()) return 2;  // it must work while there is memory
      qmtest::exhaustMemory();
      return row.fails() ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << row.entry
                       << ": 1 no failure value without memory, 2 a failure with memory, -n killed by signal n";
  }
  qmhost_shutdown(booted);
#endif
}

}  // namespace
